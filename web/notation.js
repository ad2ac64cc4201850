// How moves are numbered and annotated wherever the page writes them: the
// move list, PGN out, the engine's lines.

// The number written before a move made in `pos`: "12." before White's
// move, "12..." before Black's when `always` (the first move of a line, or
// after a comment or side line), else nothing.
export function moveNumber(pos, always = false) {
  if (pos.turn === 'white')
    return `${pos.fullmoves}.`;
  return always ? `${pos.fullmoves}...` : '';
}

// The usual signs of the move annotations ($1 to $6 and the evaluations
// players read at a glance); other NAGs are written as $n.
const nagSigns = new Map([
  [1, '!'], [2, '?'], [3, '!!'], [4, '??'], [5, '!?'], [6, '?!'], [7, '□'], [10, '='], [13, '∞'], [14, '⩲'],
  [15, '⩱'], [16, '±'], [17, '∓'], [18, '+−'], [19, '−+'], [22, '⨀'], [32, '⟳'], [36, '→'], [40, '↑'], [132, '⇆'],
  [146, 'N'],
]);
export const nagSign = nag => nagSigns.get(nag) || `$${nag}`;
