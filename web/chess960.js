// The 960 start positions of Chess960 by their number (0 to 959, 518 being
// the usual one), in the standard numbering: the light-squared bishop, the
// dark-squared bishop, the queen, the knights, then rook, king, rook on the
// three squares left.

const knightPairs = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]];

// White's back rank from a to h ("RNBQKBNR" for 518), or null for a number
// out of range.
export function backRank(n) {
  if (!Number.isInteger(n) || n < 0 || n > 959)
    return null;
  const rank = new Array(8).fill(null);
  rank[2 * (n % 4) + 1] = 'B';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'B';
  n = Math.floor(n / 4);
  const free = () => rank.map((p, i) => (p ? -1 : i)).filter(i => i >= 0);
  rank[free()[n % 6]] = 'Q';
  n = Math.floor(n / 6);
  const f = free();
  for (const k of knightPairs[n])
    rank[f[k]] = 'N';
  const [a, b, c] = free();
  rank[a] = 'R';
  rank[b] = 'K';
  rank[c] = 'R';
  return rank.join('');
}

// The start position's FEN, castling given by the rooks' files (Shredder
// FEN, "HAha"), or KQkq for 518; null for a number out of range.
export function chess960Fen(n) {
  const rank = backRank(n);
  if (!rank)
    return null;
  const files = [...rank].map((p, i) => (p === 'R' ? 'ABCDEFGH'[i] : '')).filter(Boolean).reverse().join('');
  const castling = n === 518 ? 'KQkq' : files + files.toLowerCase();
  return `${rank.toLowerCase()}/pppppppp/8/8/8/8/PPPPPPPP/${rank} w ${castling} - 0 1`;
}

// The number of a start position given by its FEN, or null when it is none.
export function chess960Number(fen) {
  const rank = fen.split(' ')[0].split('/')[7];
  for (let n = 0; n < 960; ++n)
    if (backRank(n) === rank)
      return n;
  return null;
}
