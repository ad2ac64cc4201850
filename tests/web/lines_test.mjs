// The engine's lines as the page shows them (web/lines.js) under Node.js:
// only the position's own lines, best first; bounds and WDL turned to
// White's side with the score; the arrows with the best on top; what the
// evaluation bar shows at a game's end, from a line, from a kept score.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { barScore, lineArrows, lineCells, linesOf, linesSummary } from '../../web/lines.js';
import { positionFrom } from '../../web/uci.js';

const afterE4 = positionFrom('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1');
const start = positionFrom('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
const line = (root, fields) => ({ root, depth: 12, seldepth: 18, score: { cp: 0 }, pv: [], time: 0, nodes: 0, nps: 0,
                                  ...fields });

test('the lines of the position shown, best first; a line left over from another position is not', () => {
  const lines = new Map([
    [3, line(afterE4, { pv: ['c7c5'], time: 300, nodes: 2.5e6, nps: 1.9e6, depth: 14 })],
    [1, line(afterE4, { pv: ['e7e5'], time: 200 })],
    [2, line(start, { pv: ['d2d4'], time: 900 })],
  ]);
  assert.deepEqual(linesOf(lines, afterE4).map(([n]) => n), [1, 3]);
  // The figures are the newest line's of this position, not the stale one's.
  assert.equal(linesSummary(linesOf(lines, afterE4).map(([, info]) => info)),
               'Depth 14, 2.50 M nodes, 1900 knodes/s, 0.3 s');
  assert.equal(linesSummary([]), null);
  // Arrows: the best drawn last, so on top; none for the stale line.
  assert.deepEqual(lineArrows(lines, afterE4), [
    { orig: 'c7', dest: 'c5', brush: 'other' },
    { orig: 'e7', dest: 'e5', brush: 'best' },
  ]);
  lines.get(1).pv = [];
  assert.deepEqual(lineArrows(lines, afterE4).map(a => a.brush), ['other'], 'a line with no move has no arrow');
});

test('a line\'s score, its bound and its WDL are shown from White\'s side; its moves numbered', () => {
  const cases = [
    // side to move, the engine's score and bound (for the side to move), as shown
    [start, { cp: 35 }, undefined, '+0.35'],
    [start, { cp: 35 }, 'lowerbound', '+0.35 ≥'],
    [start, { cp: 35 }, 'upperbound', '+0.35 ≤'],
    // Black at least +0.35 is White at most -0.35.
    [afterE4, { cp: 35 }, 'lowerbound', '-0.35 ≤'],
    [afterE4, { cp: 35 }, 'upperbound', '-0.35 ≥'],
    [afterE4, { mate: 2 }, undefined, '#-2'],
  ];
  for (const [root, score, bound, shown] of cases)
    assert.equal(lineCells(line(root, { score, bound })).score, shown, `${root.turn} ${JSON.stringify(score)} ${bound}`);
  const cells = lineCells(line(afterE4, { wdl: [600, 300, 100], pv: ['e7e5', 'g1f3', 'b8c6'], depth: 9, seldepth: 15 }), 2);
  assert.equal(cells.wdl, '10.0% / 30.0% / 60.0%', 'Black\'s 60% wins are White\'s losses');
  assert.equal(cells.pv, '1... e5 2. Nf3');
  assert.equal(cells.depth, '9/15');
  assert.equal(lineCells(line(start, {})).wdl, '');
});

test('the bar: the result at a game\'s end, else the best line of the position, else its kept score', () => {
  const lines = new Map([[1, line(afterE4, { score: { cp: 50 } })], [2, line(afterE4, { score: { cp: -300 } })]]);
  const kept = { score: { cp: 20 }, depth: 10 };
  assert.deepEqual(barScore({ result: '1-0' }, lines, afterE4, kept), { score: { mate: 0, mated: 'black' }, label: '1-0' });
  assert.deepEqual(barScore({ result: '0-1' }, lines, afterE4, kept), { score: { mate: 0, mated: 'white' }, label: '0-1' });
  assert.deepEqual(barScore({ result: '1/2-1/2' }, lines, afterE4, kept), { score: { cp: 0 }, label: '½' });
  // Line 1 of Black's move, +0.50 for Black, is -0.50 for White.
  assert.deepEqual(barScore(null, lines, afterE4, kept), { score: { cp: -50 }, label: '-0.50' });
  // Lines of another position: the score kept for this one (from White's side already).
  assert.deepEqual(barScore(null, lines, start, kept), { score: { cp: 20 }, label: '+0.20' });
  assert.deepEqual(barScore(null, new Map(), start, null), { score: null, label: '' });
});
