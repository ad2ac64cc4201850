// The move list: the main line in two columns with its numbers, the side
// lines and comments between its moves (a short side line inline in
// brackets, a long one as an indented block), as lichess shows them; the
// review's marks on the moves.

import { moveNumber, nagSign } from './notation.js';
import { markSigns } from './review.js';

// The signs that go with the move (!, ?, !?, ...); the others after it.
const moveSign = s => s.length <= 2 && /[!?]/.test(s);

function moveButton(node, cls, current, marks) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.dataset.node = String(node.id);
  b.dataset.ply = String(node.ply);
  const mark = marks && marks.get(node);
  let text = node.san + node.nags.map(nagSign).filter(moveSign).join('');
  if (mark && !node.nags.length) {
    text += markSigns[mark];
    b.classList.add('mark-' + mark);
    b.dataset.mark = mark;
  }
  b.textContent = text;
  const other = node.nags.map(nagSign).filter(s => !moveSign(s));
  if (other.length) {
    const span = document.createElement('span');
    span.className = 'nag';
    span.textContent = ' ' + other.join(' ');
    b.appendChild(span);
  }
  if (node === current)
    b.classList.add('current');
  return b;
}

function commentSpan(text) {
  const span = document.createElement('span');
  span.className = 'comment';
  span.textContent = text;
  return span;
}

// A side line stays inline, in brackets, when it is the only one at its
// move and short: at most `shortPlies` moves, with no side lines of its
// own. Any other splits the line there as lichess does: each way on (the
// line's own continuation first) becomes a block on its own row, indented
// under the move it branches from, and nested blocks indent further. Six
// plies is what still reads at a glance in a line of text.
const shortPlies = 6;
function isShortLine(node) {
  let plies = 0;
  for (let n = node; n; n = n.children[0])
    if (++plies > shortPlies || n.children.length > 1)
      return false;
  return true;
}

// Appends the line from `node` on to `box`: numbers, moves, comments, the
// short side lines inline after the move they replace, and where it forks
// into long ones, a block for each way on.
function appendLine(box, node, current) {
  const appendMove = (n, numbered) => {
    for (const c of n.startingComments)
      box.appendChild(commentSpan(c));
    const number = moveNumber(n.parent.pos, numbered);
    if (number) {
      const num = document.createElement('span');
      num.className = 'var-num';
      num.textContent = number;
      box.appendChild(num);
    }
    box.appendChild(moveButton(n, 'move side', current));
    for (const c of n.comments)
      box.appendChild(commentSpan(c));
    return n.comments.length > 0;
  };
  let numbered = appendMove(node, true);
  for (let n = node; n.children.length;) {
    const [next, ...others] = n.children;
    if (others.length > 1 || (others.length && !isShortLine(others[0]))) {
      box.appendChild(blockLines(n.children, current));
      return;
    }
    numbered = appendMove(next, numbered);
    if (others.length) {
      box.appendChild(inlineLine(others[0], current));
      numbered = true;
    }
    n = next;
  }
}

function inlineLine(node, current) {
  const span = document.createElement('span');
  span.className = 'variation inline';
  appendLine(span, node, current);
  return span;
}

function blockLines(nodes, current) {
  const lines = document.createElement('div');
  lines.className = 'lines';
  for (const node of nodes) {
    const line = document.createElement('div');
    line.className = 'variation block';
    appendLine(line, node, current);
    lines.appendChild(line);
  }
  return lines;
}

// Fills `list` with the moves of `tree`, the position shown marked;
// `marks` (a Map of node to 'inaccuracy', 'mistake' or 'blunder') when the
// review matches the game. Buttons carry data-node (the node's id) and
// data-ply.
export function renderMoveList(list, t, marks) {
  const current = t.node;
  list.textContent = '';
  const cell = (cls, text) => {
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = text;
    list.appendChild(span);
  };
  if (t.comments.length) {
    const box = document.createElement('div');
    box.className = 'interrupt';
    t.comments.forEach(c => box.appendChild(commentSpan(c)));
    list.appendChild(box);
  }
  let numberBlack = true;
  for (let n = t.root; n.children.length;) {
    const [main, ...sides] = n.children;
    const before = n.pos;
    if (before.turn === 'white')
      cell('num', moveNumber(before));
    else if (numberBlack) {
      cell('num', `${before.fullmoves}.`);
      cell('move gap', '…');
    }
    list.appendChild(moveButton(main, 'move', current, marks));
    if (main.comments.length || sides.length) {
      if (before.turn === 'white')
        cell('move gap', '…');
      const box = document.createElement('div');
      box.className = 'interrupt';
      main.comments.forEach(c => box.appendChild(commentSpan(c)));
      if (sides.length === 1 && isShortLine(sides[0]))
        box.appendChild(inlineLine(sides[0], current));
      else if (sides.length)
        box.appendChild(blockLines(sides, current));
      list.appendChild(box);
      numberBlack = true;
    } else {
      numberBlack = false;
    }
    n = main;
  }
  const result = t.result().result;
  if (result !== '*')
    cell('result', result);
  const shown = list.querySelector('.current');
  if (shown)
    list.scrollTop = Math.max(0, shown.offsetTop - list.offsetTop - list.clientHeight / 2);
  else
    list.scrollTop = 0;
}
