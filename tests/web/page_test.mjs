// The page's game logic under Node.js: how a game ends (web/tree.js), PGN
// read and written (web/pgn.js), Chess960 start positions by number
// (web/chess960.js) and the clock (web/clock.js).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { parseSan } from 'chessops/san';
import { backRank, chess960Fen, chess960Number } from '../../web/chess960.js';
import { Clock, formatClock } from '../../web/clock.js';
import { GameTree } from '../../web/tree.js';
import { readPgn, writePgn } from '../../web/pgn.js';

const INITIAL = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

function played(fen, sans) {
  const r = new GameTree(fen);
  for (const san of sans)
    assert.equal(r.play(parseSan(r.pos, san)), 'new', san);
  return r;
}

test('a game ends by mate, stalemate, repetition, fifty moves and insufficient material, each said', () => {
  const cases = [
    [INITIAL, ['f3', 'e5', 'g4', 'Qh4#'], '0-1', /^Checkmate: Black wins/],
    ['6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', ['Ra8#'], '1-0', /^Checkmate: White wins/],
    ['7k/8/6K1/8/8/8/8/5Q2 w - - 0 1', ['Qf7'], '1/2-1/2', /^Stalemate/],
    [INITIAL, ['Nf3', 'Nf6', 'Ng1', 'Ng8', 'Nf3', 'Nf6', 'Ng1', 'Ng8'], '1/2-1/2', /threefold repetition/],
    ['4k3/8/8/8/8/8/q7/R3K3 w - - 99 80', ['Rb1'], '1/2-1/2', /fifty-move/],
    ['4k3/8/8/8/8/8/3r4/4KB2 w - - 0 1', ['Kxd2'], '1/2-1/2', /material/],
  ];
  for (const [fen, sans, result, reason] of cases) {
    const r = played(fen, sans);
    const end = r.end();
    assert.ok(end, `${sans.join(' ')} ends the game`);
    assert.equal(end.result, result, sans.join(' '));
    assert.match(end.reason, reason);
    // One move earlier the game is still on.
    assert.equal(r.end(r.length - 1), null, `${sans.join(' ')} minus the last move`);
  }
  // Two repetitions are not three.
  assert.equal(played(INITIAL, ['Nf3', 'Nf6', 'Ng1', 'Ng8']).end(), null);
});

const opera = readFileSync(new URL('./opera.pgn', import.meta.url), 'utf8');

test('a PGN with headers, comments and a side line is read; written again it reads the same', () => {
  const { tree: record, error } = readPgn(opera);
  assert.equal(error, undefined);
  assert.equal(record.length, 33);
  assert.equal(record.ply, 0);
  assert.equal(record.headers.get('White'), 'Paul Morphy');
  assert.equal(record.end(33).reason, 'Checkmate: White wins');
  const text = writePgn(record, { Date: '2027.01.03' });
  assert.match(text, /^\[Event "Paris"\]$/m);
  assert.match(text, /^\[Date "2027\.01\.03"\]$/m);
  assert.match(text, /^\[Result "1-0"\]$/m);
  assert.match(text, /12\. O-O-O Rd8/);
  assert.match(text, /17\. Rd8# 1-0\n$/);
  const again = readPgn(text).tree;
  assert.deepEqual(again.moves.map(m => m.uci), record.moves.map(m => m.uci));
  // A game in progress is '*', a Chess960 start is written with its FEN.
  const c960 = new GameTree(chess960Fen(0), true);
  const out = writePgn(c960);
  assert.match(out, /\[Variant "Chess960"\]/);
  assert.match(out, /\[FEN "bbqnnrkr\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/BBQNNRKR w KQkq - 0 1"\]/);
  assert.match(out, /\n\*\n$/);
  assert.equal(readPgn(out).tree.chess960, true);
});

test('a PGN that does not parse is answered with what is wrong', () => {
  const cases = [
    ['', /empty/],
    ['   \n ', /empty/],
    ['1. e4 e5 2. Nf9 Nc6', /“Nf9” \(after 2\.\) is no move/],
    ['1. e4 e5 2. Nf3 Nf6 3. Nxe5 Nxe4 4. Nxf7 Kxf7 5. Qh5+ Ke6 6. Kd3', /move 6\. Kd3 is not a legal move.*after 10 good/],
    ['1. e4 e5 2. Ke3', /move 2\. Ke3 is not a legal move/],
    ['[Event "x"]\n[FEN "8/8/8/8/8/8/8/8 w - - 0 1"]\n\n*', /FEN header is no legal position/],
    ['[Variant "Atomic"]\n\n1. e4 *', /variant, Atomic/],
    ['hello world', /“hello” is no move/],
    ['[Event "x"]\n1. e4 {a comment} e5 (1... c5 2. Nf3) 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Qz5', /“Qz5” \(after 4\.\)/],
  ];
  for (const [text, message] of cases) {
    const { tree, error } = readPgn(text);
    assert.equal(tree, undefined, text);
    assert.match(error, message, text);
  }
});

test('Chess960 start positions by number: 518 is the usual one, every number a legal and different one', () => {
  assert.equal(backRank(518), 'RNBQKBNR');
  assert.equal(backRank(0), 'BBQNNRKR');
  assert.equal(backRank(959), 'RKRNNQBB');
  assert.equal(chess960Fen(518), INITIAL);
  assert.equal(backRank(960), null);
  assert.equal(backRank(-1), null);
  const seen = new Set();
  for (let n = 0; n < 960; ++n) {
    const rank = backRank(n);
    seen.add(rank);
    const bishops = [...rank].map((p, i) => (p === 'B' ? i % 2 : -1)).filter(x => x >= 0);
    assert.deepEqual(bishops.sort(), [0, 1], `${n} ${rank}: bishops on both colours`);
    assert.ok(rank.indexOf('R') < rank.indexOf('K') && rank.indexOf('K') < rank.lastIndexOf('R'), `${n} ${rank}`);
    assert.equal(chess960Number(chess960Fen(n)), n);
    assert.doesNotThrow(() => new GameTree(chess960Fen(n), true));
  }
  assert.equal(seen.size, 960);
});

test('the clock runs for the side to move, adds the increment, and says whose flag fell', () => {
  let t = 0;
  const clock = new Clock(60000, 2000, () => t);
  clock.moved('white');                 // White's first move starts Black's time
  assert.equal(clock.left('white'), 62000);
  t = 5000;
  assert.equal(clock.left('black'), 55000);
  assert.equal(clock.left('white'), 62000);
  clock.moved('black');
  assert.equal(clock.left('black'), 57000);
  t = 5000 + 62000;
  assert.equal(clock.flagged(), 'white');
  clock.stop();
  t += 10000;
  assert.equal(clock.left('white'), 0);
  assert.equal(clock.left('black'), 57000);
  const cases = [[305000, '5:05'], [59000, '0:59'], [9340, '0:09.3'], [-5, '0:00.0'], [3723000, '1:02:03']];
  for (const [ms, text] of cases)
    assert.equal(formatClock(ms), text);
});
