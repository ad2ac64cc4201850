// The evaluation at a glance: the bar beside the board and the graph of a
// whole game's evaluation, both from White's side (a White mate fills the
// bar white, a Black mate black).

const svgNs = 'http://www.w3.org/2000/svg';

// White's share of the bar, 0 to 1, for a score {cp} or {mate} from
// White's side: a logistic curve of centipawns (+1 pawn about 59%, +4
// about 81%), all or nothing for a mate.
export function whiteShare(score) {
  if (!score)
    return 0.5;
  if ('mate' in score)
    return score.mate > 0 || (score.mate === 0 && score.mated === 'black') ? 1 : 0;
  return 1 / (1 + Math.exp(-0.00368208 * score.cp));
}

// Shows a score on the bar: `fill` is White's part, `label` the score's text.
export function drawBar(bar, score, text) {
  const share = whiteShare(score);
  bar.style.setProperty('--white-share', (share * 100).toFixed(1) + '%');
  bar.dataset.share = share.toFixed(3);
  const label = bar.querySelector('.eval-label');
  label.textContent = text || '';
  label.classList.toggle('black-side', share < 0.5);
}

// Draws the evaluations (an array over the game's positions, entries
// {score} from White's side or null) into the svg element: White's share
// as a filled curve over the moves, an axis in pawns (the curve is
// logistic, so the lines of +1, +3 and their opposites are not evenly
// spaced) and in move numbers, the position shown (`ply`) as a line, the
// review's marks ({ply, mark}) as dots, and the move and score under the
// pointer. onPick(ply) is called for a click; label(ply) names a move.
export function drawGraph(svg, evals, ply, onPick, { marks = [], label = p => String(p) } = {}) {
  const width = Math.max(200, Math.round(svg.clientWidth || svg.getBoundingClientRect().width || 600));
  const height = Math.max(120, Math.round(svg.clientHeight || svg.getBoundingClientRect().height || 180));
  const left = 30;
  const plot = width - left;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.textContent = '';
  const n = evals.length;
  if (n < 2)
    return;
  const x = i => left + (i / (n - 1)) * plot;
  const yShare = share => (1 - share) * height;
  const y = e => yShare(whiteShare(e && e.score));
  const el = (name, attrs, text) => {
    const node = document.createElementNS(svgNs, name);
    for (const [k, v] of Object.entries(attrs))
      node.setAttribute(k, v);
    if (text !== undefined)
      node.textContent = text;
    svg.appendChild(node);
    return node;
  };
  el('rect', { x: left, y: 0, width: plot, height, class: 'graph-black' });
  const points = evals.map((e, i) => `${x(i).toFixed(1)},${y(e).toFixed(1)}`);
  el('polygon', { points: `${left},${height} ${points.join(' ')} ${width},${height}`, class: 'graph-white' });
  for (const cp of [-300, -100, 0, 100, 300]) {
    const at = yShare(whiteShare({ cp }));
    el('line', { x1: left, y1: at, x2: width, y2: at, class: cp ? 'graph-grid' : 'graph-middle' });
    el('text', { x: left - 4, y: at + 4, class: 'graph-axis', 'text-anchor': 'end' },
       cp ? (cp > 0 ? '+' : '−') + Math.abs(cp / 100) : '0');
  }
  const step = n > 120 ? 40 : n > 60 ? 20 : 10;
  for (let p = step; p < n; p += step)
    el('text', { x: x(p), y: height - 3, class: 'graph-axis graph-moves', 'text-anchor': 'middle' }, String(p / 2));
  el('line', { x1: x(ply), y1: 0, x2: x(ply), y2: height, class: 'graph-cursor' });
  for (const m of marks)
    el('circle', { cx: x(m.ply), cy: y(evals[m.ply]), r: m.mark === 'blunder' ? 5 : 4, class: 'graph-mark mark-' + m.mark,
                   'data-ply': m.ply });
  const hover = el('text', { x: left + 6, y: 14, class: 'graph-hover' }, '');
  const plyAt = event => {
    const box = svg.getBoundingClientRect();
    const fx = ((event.clientX - box.left) / box.width) * width;
    return Math.max(0, Math.min(n - 1, Math.round(((fx - left) / plot) * (n - 1))));
  };
  svg.onclick = event => onPick(plyAt(event));
  svg.onmousemove = event => {
    const p = plyAt(event);
    const e = evals[p];
    const score = e && e.score ? ('mate' in e.score ? (e.score.mate ? '#' + e.score.mate : 'mate')
      : ((e.score.cp > 0 ? '+' : '') + (e.score.cp / 100).toFixed(2))) : '';
    hover.textContent = `${label(p)} ${score}`;
  };
  svg.onmouseleave = () => { hover.textContent = ''; };
}
