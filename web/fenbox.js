// A FEN typed or pasted into the page: read as lichess and most GUIs do, a
// castling right whose king and rook are not in place is dropped (and
// named, so that the player knows), the rest used as written.

import { Chess } from './vendor/chessops/chess.js';
import { makeFen, parseCastlingFen, parseFen } from './vendor/chessops/fen.js';

const colorName = c => (c === 'white' ? 'White' : 'Black');

// {fen (the FEN to use), chess960, dropped: [{letter, why}]}, or {error}.
// Castling by the files of the rooks (Shredder letters), or the choice of
// Chess960 (`chess960`), reads the rights as Chess960's; KQkq otherwise
// need the king on its e-file square and the rook in its corner.
export function readFen(text, chess960 = false) {
  const fields = text.trim().split(/\s+/);
  const setup = parseFen(fields.join(' '));
  if (setup.isErr)
    return { error: setup.error.message };
  const rights = fields[2] || '-';
  const letters = rights === '-' ? [] : [...rights];
  const board = setup.value.board;
  const standard = letters.map(l => standardWhy(board, l));
  const wide = letters.map(l => chess960Why(setup.value, l));
  // Rights that only Chess960 gives (a king off the e-file, a rook off the
  // corner but on its side) make the position Chess960's.
  const is960 = chess960 || /[A-Ha-h]/.test(rights) || letters.some((l, i) => standard[i] && !wide[i]);
  const whys = is960 ? wide : standard;
  const kept = letters.filter((l, i) => !whys[i]);
  const dropped = letters.map((letter, i) => ({ letter, why: whys[i] })).filter(d => d.why);
  fields[2] = kept.length ? kept.join('') : '-';
  let fen = fields.join(' ');
  if (dropped.length) {
    const again = parseFen(fen);
    if (again.isOk)
      fen = makeFen(again.value);
  }
  return { fen, chess960: is960, dropped };
}

// Why a right of standard chess is not there (null when it is): KQ need
// the king on e1 and the rook on h1 or a1, kq the same on the eighth rank.
function standardWhy(board, letter) {
  const color = letter === letter.toLowerCase() ? 'black' : 'white';
  const rank = color === 'white' ? '1' : '8';
  const lower = letter.toLowerCase();
  if (lower !== 'k' && lower !== 'q')
    return 'a file letter is a right of Chess960';
  const rookFile = lower === 'k' ? 'h' : 'a';
  const king = board.get(squareOf('e' + rank));
  const rook = board.get(squareOf(rookFile + rank));
  if (king && king.role === 'king' && king.color === color && rook && rook.role === 'rook' && rook.color === color)
    return null;
  return `no ${colorName(color).toLowerCase()} king on e${rank} with its rook on ${rookFile}${rank}`;
}

// The same in Chess960: the king on its first rank and a rook of its
// colour there on that side of it.
function chess960Why(setup, letter) {
  const color = letter === letter.toLowerCase() ? 'black' : 'white';
  const square = parseCastlingFen(setup.board, letter);
  const pos = square.isOk ? Chess.fromSetup({ ...setup, castlingRights: square.value }) : null;
  if (pos && pos.isOk && pos.value.castles.castlingRights.has(square.value.first()))
    return null;
  return `no ${colorName(color).toLowerCase()} king on its first rank with a rook on that side`;
}

function squareOf(name) {
  return (name.charCodeAt(0) - 97) + 8 * (Number(name[1]) - 1);
}

// The notice for dropped rights, or ''.
export function droppedNotice(dropped) {
  if (!dropped.length)
    return '';
  return dropped.map(d => `Castling right ${d.letter} dropped: ${d.why}.`).join(' ') + ' The rest of the FEN is used.';
}

// What keeps a FEN's position from being played, in a sentence, or null
// when nothing does: the board editor says it under its FEN.
export function setupProblem(fen, chess960 = false) {
  const read = readFen(fen, chess960);
  if (read.error)
    return `The FEN does not parse (${read.error}).`;
  const setup = parseFen(read.fen).value;
  const pos = Chess.fromSetup(setup);
  if (pos.isOk) {
    // The engine takes no more than a full set a side.
    for (const color of ['white', 'black'])
      if (setup.board[color].size() > 16)
        return `${colorName(color)} has more than 16 pieces.`;
    return null;
  }
  const why = {
    ERR_EMPTY: 'The board is empty.',
    ERR_KINGS: 'Each side needs exactly one king.',
    ERR_PAWNS_ON_BACKRANK: 'A pawn stands on the first or the last rank.',
    ERR_OPPOSITE_CHECK: 'The side not to move is in check.',
  }[pos.error.message];
  return why || `The position cannot be played (${pos.error.message}).`;
}
