// Talking to the engine from the page: one search at a time (a new one waits
// for the end of the one before, which is stopped), the fields of its "info"
// lines, and scores and lines in the notation players read.

import { castlingSide, Chess, normalizeMove } from './vendor/chessops/chess.js';
import { parseFen } from './vendor/chessops/fen.js';
import { makeSanAndPlay } from './vendor/chessops/san.js';
import { makeSquare, makeUci, parseUci } from './vendor/chessops/util.js';
import { moveNumber } from './notation.js';

// The fields of an "info" line: numbers by name, score as {cp} or {mate}
// from the side to move's view, bound ('lowerbound'/'upperbound') when the
// score is one, wdl as [win, draw, loss] in permille, pv as a list of moves.
// Null for a line that is no "info" line.
export function parseInfo(line) {
  const t = line.trim().split(/\s+/);
  if (t[0] !== 'info')
    return null;
  const info = {};
  for (let i = 1; i < t.length; ++i) {
    const word = t[i];
    switch (word) {
    case 'depth': case 'seldepth': case 'multipv': case 'nodes': case 'nps': case 'time': case 'hashfull':
    case 'tbhits': case 'currmovenumber':
      info[word] = Number(t[++i]);
      break;
    case 'score': {
      const kind = t[++i];
      const value = Number(t[++i]);
      info.score = kind === 'mate' ? { mate: value } : { cp: value };
      break;
    }
    case 'lowerbound': case 'upperbound':
      info.bound = word;
      break;
    case 'wdl':
      info.wdl = [Number(t[i + 1]), Number(t[i + 2]), Number(t[i + 3])];
      i += 3;
      break;
    case 'currmove':
      info.currmove = t[++i];
      break;
    case 'pv':
      info.pv = t.slice(i + 1);
      i = t.length;
      break;
    case 'string':
      info.string = t.slice(i + 1).join(' ');
      i = t.length;
      break;
    }
  }
  return info;
}

// A score of the side to move seen from White, and a WDL triple likewise.
export function whiteView(score, turn) {
  if (!score || turn === 'white')
    return score;
  return 'mate' in score ? { mate: -score.mate } : { cp: -score.cp };
}
export function whiteWdl(wdl, turn) { return !wdl || turn === 'white' ? wdl : [wdl[2], wdl[1], wdl[0]]; }

// "+0.35", "-1.20", "0.00"; "#3" when White mates in three, "#-3" when Black.
export function formatScore(score) {
  if (!score)
    return '';
  if ('mate' in score)
    return '#' + score.mate;
  const pawns = score.cp / 100;
  return (pawns > 0 ? '+' : '') + pawns.toFixed(2);
}

// The position a FEN describes, or null when it is none.
export function positionFrom(fen) {
  const setup = parseFen(fen);
  if (setup.isErr)
    return null;
  const pos = Chess.fromSetup(setup.value);
  return pos.isErr ? null : pos.value;
}

// A move in UCI text for this position, as chessops reads it (castling as
// the king's move onto its rook), or null when it is no legal move.
export function moveFrom(pos, uci) {
  const parsed = parseUci(uci);
  if (!parsed || !('from' in parsed))
    return null;
  return legalMove(pos, parsed);
}

// The move if it is legal in this position (castling may be given as the
// king's two-square move), else null.
export function legalMove(pos, move) {
  const normal = normalizeMove(pos, move);
  return pos.isLegal(normal) ? normal : null;
}

// The UCI text the engine reads for a legal move: castling as the king's
// two-square move, or in Chess960 (UCI_Chess960) as the king's move onto
// its rook.
export function engineUci(pos, move, chess960 = false) {
  const side = castlingSide(pos, move);
  if (!side || chess960)
    return makeUci(move);
  const rankStart = move.from & ~7;
  return makeSquare(move.from) + makeSquare(rankStart + (side === 'a' ? 2 : 6));
}

// The moves of a principal variation in SAN with move numbers ("12... Nf6
// 13. Bd3"), as far as they are legal, at most `max` of them.
export function pvSan(pos, pv, max = 16) {
  pos = pos.clone();
  const words = [];
  for (let i = 0; i < pv.length && i < max; ++i) {
    const move = moveFrom(pos, pv[i]);
    if (!move)
      break;
    const number = moveNumber(pos, i === 0);
    if (number)
      words.push(number);
    words.push(makeSanAndPlay(pos, move));
  }
  return words.join(' ');
}

// One search at a time. search() replaces any search asked for before: the
// running one is stopped, and its last lines and best move are not reported.
// Options wait until no search runs, and an option is sent only when its
// value changes (a new Threads value makes the threads anew and clears the
// hash table).
export class EngineControl {
  constructor(engine) {
    this.engine = engine;
    this.current = null;
    this.next = null;
    this.options = new Map();
    this.sent = new Map();
    this.commands = [];
    engine.listen(line => this.receive(line));
  }

  get searching() { return this.current !== null; }

  setOption(name, value) {
    this.options.set(name, value);
    this.flushWhenIdle();
  }

  // A command sent once no search runs (ucinewgame, ...).
  command(text) {
    this.commands.push(text);
    this.flushWhenIdle();
  }

  // job: {fen, moves (engine UCI), go (the words after "go"), onInfo(info),
  // onBest(uci)}.
  search(job) {
    this.next = job;
    if (this.current)
      this.stopCurrent();
    else
      this.startNext();
  }

  stop() {
    this.next = null;
    this.stopCurrent();
  }

  stopCurrent() {
    if (this.current && !this.current.stopped) {
      this.current.stopped = true;
      this.engine.post('stop');
    }
  }

  receive(line) {
    const job = this.current;
    if (!job)
      return;
    if (line.startsWith('bestmove')) {
      this.current = null;
      if (!job.stopped && job.onBest)
        job.onBest(line.split(/\s+/)[1]);
      this.flushWhenIdle();
      this.startNext();
    } else if (!job.stopped && job.onInfo && line.startsWith('info ')) {
      job.onInfo(parseInfo(line));
    }
  }

  flushWhenIdle() {
    if (this.current)
      return;
    for (const [name, value] of this.options) {
      if (this.sent.get(name) === String(value))
        continue;
      this.sent.set(name, String(value));
      this.engine.post(`setoption name ${name} value ${value}`);
    }
    this.options.clear();
    for (const text of this.commands)
      this.engine.post(text);
    this.commands = [];
  }

  startNext() {
    const job = this.next;
    if (!job)
      return;
    this.next = null;
    this.flushWhenIdle();
    this.current = job;
    const moves = job.moves && job.moves.length ? ' moves ' + job.moves.join(' ') : '';
    this.engine.post(`position fen ${job.fen}${moves}`);
    this.engine.post('go ' + job.go);
  }
}
