// The engine's lines for the position shown, as the analysis panel, the
// board's arrows and the evaluation bar show them: from White's side, the
// best first, only those searched from that position (a line that arrives
// after a step belongs to the position left).

import { formatScore, pvSan, whiteView, whiteWdl } from './uci.js';

// The moves of a line the table shows.
export const LineMoves = 12;

// The lines of `lines` (a Map of MultiPV number to the engine's info, each
// with the `root` position it was searched from) that belong to `root`, as
// [number, info] pairs, the best first.
export function linesOf(lines, root) {
  return [...lines].filter(([, info]) => info.root === root).sort((a, b) => a[0] - b[0]);
}

// What a row of the table says about a line: depth, score and WDL from
// White's side (a bound turned with it: a lower bound for Black is an upper
// one for White), and its moves in SAN.
export function lineCells(info, maxMoves = LineMoves) {
  const turn = info.root.turn;
  const lower = (info.bound === 'lowerbound') === (turn === 'white');
  const bound = info.bound === 'lowerbound' || info.bound === 'upperbound' ? (lower ? ' ≥' : ' ≤') : '';
  const wdl = whiteWdl(info.wdl, turn);
  return {
    depth: `${info.depth}/${info.seldepth}`,
    score: formatScore(whiteView(info.score, turn)) + bound,
    wdl: wdl ? wdl.map(v => (v / 10).toFixed(1) + '%').join(' / ') : '',
    pv: pvSan(info.root, info.pv, maxMoves),
  };
}

// The search's figures from the newest of the lines, or null for none.
export function linesSummary(infos) {
  let latest = null;
  for (const info of infos)
    if (!latest || info.time > latest.time)
      latest = info;
  return latest && `Depth ${latest.depth}, ${(latest.nodes / 1e6).toFixed(2)} M nodes, ` +
    `${Math.round(latest.nps / 1000)} knodes/s, ${(latest.time / 1000).toFixed(1)} s`;
}

// The board's arrows for the lines' first moves, the best drawn last so
// that it lies on top.
export function lineArrows(lines, root) {
  return linesOf(lines, root).reverse().filter(([, info]) => info.pv && info.pv[0]).map(([n, info]) => ({
    orig: info.pv[0].slice(0, 2), dest: info.pv[0].slice(2, 4), brush: n === 1 ? 'best' : 'other',
  }));
}

// What the evaluation bar shows, {score (from White's side, null for
// none), label}: the result where the game is over (`end`, the tree's),
// else the best line of the position, else the score the position was
// given before (`kept`, the node's eval).
export function barScore(end, lines, root, kept) {
  if (end) {
    const score = end.result === '1-0' ? { mate: 0, mated: 'black' } : end.result === '0-1' ? { mate: 0, mated: 'white' }
      : { cp: 0 };
    return { score, label: end.result === '1/2-1/2' ? '½' : end.result };
  }
  const best = lines.get(1);
  if (best && best.root === root) {
    const score = whiteView(best.score, root.turn);
    return { score, label: formatScore(score) };
  }
  if (kept)
    return { score: kept.score, label: formatScore(kept.score) };
  return { score: null, label: '' };
}

// Fills the table body with a row for each line of `root`, the best one
// marked; a click on a row calls onPick(info).
export function fillLinesTable(body, lines, root, onPick) {
  body.textContent = '';
  for (const [n, info] of linesOf(lines, root)) {
    const row = body.insertRow();
    row.className = n === 1 ? 'line best' : 'line';
    row.title = 'Play the first move of this line (again for the next)';
    row.addEventListener('click', () => onPick(info));
    const cells = lineCells(info);
    for (const [cls, text] of [['depth', cells.depth], ['score', cells.score], ['wdl wdl-column', cells.wdl],
                               ['pv', cells.pv]]) {
      const c = row.insertCell();
      c.className = cls;
      c.textContent = text;
    }
  }
}
