// The review's marks, accuracy and summary (web/review.js), the game
// against the engine's clock commands, draw offers and take backs
// (web/play.js), the clock kept across a reload (web/clock.js) and the FEN
// box's castling rights (web/fenbox.js), under Node.js.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { parseSan } from 'chessops/san';
import { Clock } from '../../web/clock.js';
import { readFen } from '../../web/fenbox.js';
import { controlFrom, controlName, drawAccepted, goCommand, takeBackTarget } from '../../web/play.js';
import { accuracy, moveMarks, reviewSummary } from '../../web/review.js';
import { GameTree } from '../../web/tree.js';

const INITIAL = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

// A main line with a White-side score (centipawns) at each position.
function scored(sans, cps, fen = INITIAL) {
  const t = new GameTree(fen);
  for (const san of sans)
    t.play(parseSan(t.pos, san));
  t.mainline().forEach((n, i) => { n.eval = { score: typeof cps[i] === 'number' ? { cp: cps[i] } : cps[i], depth: 10 }; });
  return t;
}

test('marks come from the drop in the mover\'s expected score, for either side', () => {
  const sans = ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4', 'Nd4'];
  const cases = [
    // White-side scores at the 7 positions, the marks of the 6 moves
    [[20, 20, 20, 20, 20, 20, 20], [null, null, null, null, null, null]],
    // White's third move drops 0 to -60 (an inaccuracy), Black's a pawn and
    // a bit (a mistake), Black's last two pawns from equality (a blunder).
    [[0, 0, 0, 0, 0, -60, 60], [null, null, null, null, 'inaccuracy', 'mistake']],
    [[0, 0, 0, 0, 0, 0, 200], [null, null, null, null, null, 'blunder']],
    // White mates in one after Black's last move: a blunder.
    [[0, 0, 0, 0, 0, 0, { mate: 1 }], [null, null, null, null, null, 'blunder']],
    // Near a won position a pawn matters less: +5 to +4 is no mark.
    [[500, 500, 500, 500, 400, 400, 400], [null, null, null, null, null, null]],
  ];
  for (const [cps, expected] of cases) {
    const marks = moveMarks(scored(sans, cps).mainline());
    assert.deepEqual(marks.map(m => m.mark), expected, JSON.stringify(cps));
    assert.deepEqual(marks.map(m => m.mover), ['white', 'black', 'white', 'black', 'white', 'black']);
  }
  // A position without a score leaves its two moves unmarked.
  const t = scored(sans, [0, 0, 0, 0, 0, 0, 200]);
  t.mainline()[6].eval = null;
  assert.equal(moveMarks(t.mainline()).length, 5);
});

test('accuracy is 100 for a side that lost nothing, lower for one that blundered', () => {
  const marks = moveMarks(scored(['e4', 'e5', 'Nf3', 'Nc6'], [20, 20, 20, 20, 400]).mainline());
  const acc = accuracy(marks);
  assert.ok(acc.white > 99.9, JSON.stringify(acc));
  // Black's last move dropped its expected score from 0.48 to 0.19: lichess's
  // curve gives 103.1668 e^(-0.04354 * 29.5) - 3.1669 = 25.2 for that move.
  const drop = marks[3].drop * 100;
  const single = 103.1668 * Math.exp(-0.04354 * drop) - 3.1669;
  assert.ok(Math.abs(single - 25.2) < 1, String(single));
  assert.ok(Math.abs(acc.black - (100 + single) / 2) < 0.01, JSON.stringify(acc));
  assert.deepEqual(accuracy([]), { white: null, black: null });
  // Said per side, with its counts of each mark.
  assert.equal(reviewSummary(marks), 'White: accuracy 100%, 0 inaccuracies, 0 mistakes, 0 blunders. ' +
               `Black: accuracy ${Math.round((100 + single) / 2)}%, 0 inaccuracies, 0 mistakes, 1 blunder.`);
  // White's inaccuracy and Black's mistake of the marks' test.
  const ones = moveMarks(scored(['e4', 'e5', 'Nf3', 'Nc6', 'Bc4', 'Nd4'], [0, 0, 0, 0, 0, -60, 60]).mainline());
  const [white, black] = reviewSummary(ones).split('. ');
  assert.match(white, /^White: accuracy \d+%, 1 inaccuracy, 0 mistakes, 0 blunders$/);
  assert.match(black, /^Black: accuracy \d+%, 0 inaccuracies, 1 mistake, 0 blunders\.$/);
  assert.equal(reviewSummary([]), 'White: accuracy –, 0 inaccuracies, 0 mistakes, 0 blunders. ' +
               'Black: accuracy –, 0 inaccuracies, 0 mistakes, 0 blunders.');
});

test('each clock preset sends its increment to the engine and names it', () => {
  const cases = [
    // the list's value, what the clocks say, the increment sent
    ['clock:180:2', '3+2', 2000],
    ['clock:300:0', '5+0', 0],
    ['clock:600:5', '10+5', 5000],
  ];
  for (const [value, name, inc] of cases) {
    const control = controlFrom(value);
    assert.equal(controlName(control), name);
    let now = 0;
    const clock = new Clock(control.base, control.inc, () => now);
    clock.moved('white');
    now = 1500;
    assert.equal(goCommand(control, clock),
                 `wtime ${control.base + inc} btime ${control.base - 1500} winc ${inc} binc ${inc}`, value);
  }
  assert.deepEqual(controlFrom('custom', '0.1', '1'), { kind: 'clock', base: 6000, inc: 1000 });
  assert.equal(controlName(controlFrom('move:2000')), '2 s a move');
  assert.equal(goCommand(controlFrom('move:250'), null), 'movetime 250');
});

test('the engine takes a draw only when its own score says it is not better; a take back returns the player\'s move', () => {
  const cases = [[null, false], [{ cp: 20 }, true], [{ cp: 21 }, false], [{ cp: -150 }, true], [{ mate: 3 }, false],
                 [{ mate: -2 }, true]];
  for (const [score, accepted] of cases)
    assert.equal(drawAccepted(score), accepted, JSON.stringify(score));
  const t = new GameTree(INITIAL);
  for (const san of ['e4', 'e5', 'Nf3'])
    t.play(parseSan(t.pos, san));
  // White to move after e4 e5: White's take back goes before e4 ... Nf3
  // back to after e5; Black's to after e4.
  assert.equal(takeBackTarget(t, 'white').ply, 2);
  assert.equal(takeBackTarget(t, 'black').ply, 1);
  assert.equal(takeBackTarget(new GameTree(INITIAL), 'white'), null);
});

test('a clock kept across a reload has lost the time away from the side to move', () => {
  let now = 0;
  const clock = new Clock(60000, 2000, () => now);
  clock.moved('white');
  now = 4000;
  const data = JSON.parse(JSON.stringify(clock.toJSON(1_000_000)));
  let later = 50;
  const back = Clock.fromJSON(data, 1_000_000 + 7000, () => later);
  assert.equal(back.running, 'black');
  assert.equal(back.left('white'), 62000);
  assert.equal(back.left('black'), 60000 - 4000 - 7000);
  later = 1050;
  assert.equal(back.left('black'), 48000);
  const stopped = Clock.fromJSON({ ...data, running: null }, 1_000_000 + 7000);
  assert.equal(stopped.left('black'), 56000);
});

test('a FEN\'s castling right without its king and rook is dropped and named; the rest is used', () => {
  const cases = [
    // FEN, Chess960 chosen, the FEN used, the letters dropped, Chess960
    ['4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1', false, '4k3/8/8/8/8/8/8/4K3 w - - 0 1', 'KQkq', false],
    ['r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', false, 'r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', '', false],
    ['r3k3/8/8/8/8/8/8/4K2R b KQkq - 3 20', false, 'r3k3/8/8/8/8/8/8/4K2R b Kq - 3 20', 'Qk', false],
    ['rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 2 3', false,
     'rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 2 3', 'kq', false],
    // A king off the e-file with rooks on its sides: Chess960's rights, kept.
    ['1r4kr/pp4pp/8/8/8/8/PP4PP/1R4KR w KQkq - 0 1', false, '1r4kr/pp4pp/8/8/8/8/PP4PP/1R4KR w KQkq - 0 1', '', true],
    ['1r4kr/pp4pp/8/8/8/8/PP4PP/1R4K1 w KQkq - 0 1', true, '1r4kr/pp4pp/8/8/8/8/PP4PP/1R4K1 w Qkq - 0 1', 'K', true],
  ];
  for (const [fen, chess960, used, dropped, is960] of cases) {
    const read = readFen(fen, chess960);
    assert.equal(read.fen, used, fen);
    assert.equal(read.dropped.map(d => d.letter).join(''), dropped, fen);
    assert.equal(read.chess960, is960, fen);
    for (const d of read.dropped)
      assert.match(d.why, /^no (white|black) king/);
  }
  assert.match(readFen('4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1').dropped[0].why, /no white king on e1 with its rook on h1/);
  assert.ok(readFen('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - zero').error);
});

test('the board editor\'s FEN says what keeps its position from being played', async () => {
  const { setupProblem } = await import('../../web/fenbox.js');
  const cases = [
    ['8/8/8/8/8/8/8/8 w - - 0 1', /empty/],
    ['4k3/8/8/8/8/8/8/8 w - - 0 1', /exactly one king/],
    ['4k3/8/8/8/8/8/8/3KK3 w - - 0 1', /exactly one king/],
    ['rnbqkbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNB1KBNR b - - 0 1', /^Black has more than 16 pieces\.$/],
    ['4k2P/8/8/8/8/8/8/4K3 w - - 0 1', /pawn stands on the first or the last rank/],
    ['4k3/8/8/8/8/8/8/4K2r b - - 0 1', /side not to move is in check/],
    ['4k3/8/8/8/8/8/8/4K2r w - - 0 1', null],
    ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', null],
  ];
  for (const [fen, problem] of cases) {
    const said = setupProblem(fen);
    if (problem)
      assert.match(said, problem, fen);
    else
      assert.equal(said, null, fen);
  }
});
