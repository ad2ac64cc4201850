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
// {score} from White's side or null) into the svg element as a filled
// curve with the position shown (`ply`) marked; onPick(ply) is called
// for a click.
export function drawGraph(svg, evals, ply, onPick) {
  const width = 600;
  const height = 120;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.textContent = '';
  const n = evals.length;
  if (n < 2)
    return;
  const x = i => (i / (n - 1)) * width;
  const y = e => (1 - whiteShare(e && e.score)) * height;
  const el = (name, attrs) => {
    const node = document.createElementNS(svgNs, name);
    for (const [k, v] of Object.entries(attrs))
      node.setAttribute(k, v);
    svg.appendChild(node);
    return node;
  };
  el('rect', { x: 0, y: 0, width, height, class: 'graph-black' });
  const points = evals.map((e, i) => `${x(i).toFixed(1)},${y(e).toFixed(1)}`);
  el('polygon', { points: `0,${height} ${points.join(' ')} ${width},${height}`, class: 'graph-white' });
  el('line', { x1: 0, y1: height / 2, x2: width, y2: height / 2, class: 'graph-middle' });
  el('line', { x1: x(ply), y1: 0, x2: x(ply), y2: height, class: 'graph-cursor' });
  svg.onclick = event => {
    const box = svg.getBoundingClientRect();
    onPick(Math.round(((event.clientX - box.left) / box.width) * (n - 1)));
  };
}
