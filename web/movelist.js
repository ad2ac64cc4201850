// The move list: the main line in two columns with its numbers, the side
// lines and comments between its moves (each side line in brackets, nested
// ones indented), as lichess shows them; the review's marks on the moves.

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

// A side line from `node` on, inline: numbers, moves, comments, and the
// lines branching off it nested below.
function sideLine(node, depth, current) {
  const box = document.createElement('div');
  box.className = 'variation';
  box.style.setProperty('--depth', depth);
  let first = true;
  for (let n = node; n;) {
    for (const c of n.startingComments)
      box.appendChild(commentSpan(c));
    const number = moveNumber(n.parent.pos, first);
    if (number) {
      const num = document.createElement('span');
      num.className = 'var-num';
      num.textContent = number;
      box.appendChild(num);
    }
    box.appendChild(moveButton(n, 'move side', current));
    for (const c of n.comments)
      box.appendChild(commentSpan(c));
    first = n.comments.length > 0;
    const [next, ...others] = n.children;
    for (const other of others) {
      box.appendChild(sideLine(other, depth + 1, current));
      first = true;
    }
    n = next;
  }
  return box;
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
      sides.forEach(s => box.appendChild(sideLine(s, 1, current)));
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
