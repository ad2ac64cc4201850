// The game on the page: its start, its moves and the move shown (the
// cursor), the positions along the way, and how the game stands at any of
// them (mate, stalemate, repetition, fifty moves, insufficient material).
// A move played from an earlier position that differs from the game's next
// move replaces the rest of the game; the same move steps forward.

import { makeFen } from './vendor/chessops/fen.js';
import { makeSanAndPlay } from './vendor/chessops/san.js';
import { engineUci, legalMove, positionFrom } from './uci.js';

export const fenOf = pos => makeFen(pos.toSetup());
// Placement, side, castling and en passant: what makes positions repeat.
const repetitionKey = pos => fenOf(pos).split(' ').slice(0, 4).join(' ');

export class GameRecord {
  // A game from the FEN; throws for a FEN that is no legal position.
  constructor(fen, chess960 = false) {
    const start = positionFrom(fen);
    if (!start)
      throw new Error('no legal position: ' + fen);
    this.startFen = fenOf(start);
    this.chess960 = chess960;
    this.start = start;
    this.moves = [];             // {uci (as the engine reads it), san, move}
    this.positions = [start];    // positions[i] is the one after i moves
    this.keys = [repetitionKey(start)];
    this.ply = 0;                // moves played up to the position shown
    this.headers = new Map();    // PGN headers kept from a loaded game
    this.outcome = null;         // {result, reason} set from outside (a flag)
  }

  get length() { return this.moves.length; }
  get pos() { return this.positions[this.ply]; }
  get atEnd() { return this.ply === this.moves.length; }

  goTo(ply) {
    this.ply = Math.max(0, Math.min(this.moves.length, ply));
    return this.ply;
  }

  // Plays a move ({from, to, promotion?}) at the position shown; returns
  // 'forward' when it is the game's next move, 'new' when it replaced the
  // moves after it or came at the end, null when it is illegal there.
  play(move) {
    const pos = this.pos;
    const legal = legalMove(pos, move);
    if (!legal)
      return null;
    const uci = engineUci(pos, legal, this.chess960);
    if (this.ply < this.moves.length && this.moves[this.ply].uci === uci) {
      this.ply += 1;
      return 'forward';
    }
    this.moves.length = this.ply;
    this.positions.length = this.ply + 1;
    this.keys.length = this.ply + 1;
    this.outcome = null;
    const next = pos.clone();
    const san = makeSanAndPlay(next, legal);
    this.moves.push({ uci, san, move: legal });
    this.positions.push(next);
    this.keys.push(repetitionKey(next));
    this.ply += 1;
    return 'new';
  }

  // The engine's moves (UCI) up to the position shown, or to `ply`.
  uciMoves(ply = this.ply) { return this.moves.slice(0, ply).map(m => m.uci); }

  // How the game stands after `ply` moves (default: the position shown):
  // {result: '1-0' | '0-1' | '1/2-1/2', reason} when it is over by the
  // rules, else null.
  end(ply = this.ply) {
    const pos = this.positions[ply];
    if (pos.isCheckmate()) {
      const white = pos.turn === 'black';
      return { result: white ? '1-0' : '0-1', reason: `Checkmate: ${white ? 'White' : 'Black'} wins` };
    }
    if (pos.isStalemate())
      return { result: '1/2-1/2', reason: 'Stalemate: a draw' };
    if (pos.isInsufficientMaterial())
      return { result: '1/2-1/2', reason: 'Draw: neither side has the material to mate' };
    if (pos.halfmoves >= 100)
      return { result: '1/2-1/2', reason: 'Draw by the fifty-move rule' };
    const key = this.keys[ply];
    if (this.keys.slice(0, ply + 1).filter(k => k === key).length >= 3)
      return { result: '1/2-1/2', reason: 'Draw by threefold repetition' };
    return null;
  }

  // The game's result and why: the rules' at the last position, or the
  // outcome set from outside (a fallen flag), else '*'.
  result() {
    return this.end(this.moves.length) || this.outcome || { result: '*', reason: '' };
  }
}
