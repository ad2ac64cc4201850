// The review of a game: every position of its main line searched for a
// short time, one after another (a job that can be cancelled at any
// moment), the scores kept with the positions, and from them the marks of
// the moves that lost ground and each side's accuracy.

import { whiteShare } from './evalview.js';
import { whiteView } from './uci.js';

// Marks by the drop in the mover's expected score (0 to 1, from the same
// logistic curve as the evaluation bar): at an equal position an
// inaccuracy gives away about half a pawn, a mistake about 1.1 pawns and a
// blunder about 1.7; near a won or lost position a pawn changes less and
// the same marks need more. These are lichess's thresholds (0.1, 0.2 and
// 0.3 on its -1 to 1 scale of winning chances, which uses the same curve),
// so that the marks read as players know them.
export const markThresholds = [['blunder', 0.15], ['mistake', 0.10], ['inaccuracy', 0.05]];
export const markSigns = { inaccuracy: '?!', mistake: '?', blunder: '??' };

const scoreOf = node => (node && node.eval ? node.eval.score : null);

// The mover's expected score before and after each move of the main line
// whose two positions both have a score: [{node, mover, before, after,
// drop, mark}], mark null for a move that lost less than an inaccuracy.
export function moveMarks(nodes) {
  const out = [];
  for (let i = 1; i < nodes.length; ++i) {
    const a = scoreOf(nodes[i - 1]);
    const b = scoreOf(nodes[i]);
    if (!a || !b)
      continue;
    const mover = nodes[i - 1].pos.turn;
    const view = s => (mover === 'white' ? whiteShare(s) : 1 - whiteShare(s));
    const before = view(a);
    const after = view(b);
    const drop = before - after;
    const found = markThresholds.find(([, t]) => drop >= t);
    out.push({ node: nodes[i], mover, before, after, drop, mark: found ? found[0] : null });
  }
  return out;
}

// Each side's accuracy, 0 to 100: the mean over its moves of lichess's
// curve of the drop in winning percentage, 103.1668 e^(-0.04354 d) - 3.1669
// (100 for a move that loses nothing), null for a side without a scored
// move.
export function accuracy(marks) {
  const sums = { white: [0, 0], black: [0, 0] };
  for (const m of marks) {
    const d = Math.max(0, 100 * m.drop);
    const a = Math.min(100, Math.max(0, 103.1668 * Math.exp(-0.04354 * d) - 3.1669));
    sums[m.mover][0] += a;
    sums[m.mover][1] += 1;
  }
  const of = c => (sums[c][1] ? sums[c][0] / sums[c][1] : null);
  return { white: of('white'), black: of('black') };
}

// What the review says of each side: "White: accuracy 87%, 1 inaccuracy,
// 0 mistakes, 2 blunders. Black: ...", with "–" for a side without a
// scored move.
export function reviewSummary(marks) {
  const acc = accuracy(marks);
  const count = (mover, mark, one, many) => {
    const n = marks.filter(m => m.mover === mover && m.mark === mark).length;
    return `${n} ${n === 1 ? one : many}`;
  };
  const side = (c, name) => `${name}: accuracy ${acc[c] === null ? '–' : Math.round(acc[c]) + '%'}, ` +
    `${count(c, 'inaccuracy', 'inaccuracy', 'inaccuracies')}, ${count(c, 'mistake', 'mistake', 'mistakes')}, ` +
    `${count(c, 'blunder', 'blunder', 'blunders')}`;
  return `${side('white', 'White')}. ${side('black', 'Black')}.`;
}

// The main line's nodes as a key: a review's results match the game while
// its key is the game's.
export const lineKey = nodes => nodes.map(n => n.id).join(' ');

// A search of every position of the tree's main line for `movetime` ms.
// onProgress(done, total) after each; onDone() once all are scored.
// cancel() stops it at once: the scores so far stay with their positions.
export class ReviewJob {
  constructor(control, tree, { movetime = 250, onProgress = () => {}, onDone = () => {} } = {}) {
    this.control = control;
    this.tree = tree;
    this.movetime = movetime;
    this.onProgress = onProgress;
    this.onDone = onDone;
    this.nodes = tree.mainline();
    this.key = lineKey(this.nodes);
    this.done = 0;
    this.running = false;
    this.cancelled = false;
  }

  start() {
    this.running = true;
    this.next();
  }

  cancel() {
    if (!this.running)
      return;
    this.running = false;
    this.cancelled = true;
    this.control.stop();
  }

  next() {
    if (!this.running)
      return;
    this.onProgress(this.done, this.nodes.length);
    if (this.done >= this.nodes.length) {
      this.running = false;
      this.onDone();
      return;
    }
    const node = this.nodes[this.done];
    const end = this.tree.end(node);
    if (end) {
      node.eval = { score: end.result === '1-0' ? { mate: 0, mated: 'black' }
        : end.result === '0-1' ? { mate: 0, mated: 'white' } : { cp: 0 }, depth: 0 };
      this.done += 1;
      setTimeout(() => this.next(), 0);
      return;
    }
    let last = null;
    this.control.search({
      fen: this.tree.startFen,
      moves: node.path().slice(1).map(n => n.uci),
      go: 'movetime ' + this.movetime,
      onInfo: info => {
        if (info.score && info.pv && (info.multipv || 1) === 1 && !info.bound)
          last = info;
      },
      onBest: () => {
        if (!this.running)
          return;
        // A position the engine gave no score for takes the one before.
        const before = this.done ? this.nodes[this.done - 1].eval : null;
        node.eval = last ? { score: whiteView(last.score, node.pos.turn), depth: last.depth }
          : before || { score: { cp: 0 }, depth: 0 };
        this.done += 1;
        this.next();
      },
    });
  }
}
