// Games in PGN, read and written whole: headers, comments, NAGs and side
// lines at any depth. A text of several games is read as a list to choose
// from. Written PGN has the Seven Tag Roster with the result and the date,
// and the start position when it is not the usual one.

import { parsePgn } from './vendor/chessops/pgn.js';
import { makeSanAndPlay, parseSan } from './vendor/chessops/san.js';
import { INITIAL_FEN } from './vendor/chessops/fen.js';
import { moveNumber } from './notation.js';
import { GameTree } from './tree.js';
import { moveFrom } from './uci.js';

const results = new Set(['1-0', '0-1', '1/2-1/2', '*']);
// Header values that say "unknown", left out of a loaded game's headers.
const unknown = new Set(['?', '????.??.??', '']);

// The games of a PGN text: {games: [{headers (Map), moves: the parsed move
// tree}]}, or {error} saying in a sentence why the text holds none.
export function pgnGames(text) {
  if (!/\S/.test(text))
    return { error: 'The PGN is empty: paste a game or choose a file.' };
  const stray = strayWord(text);
  if (stray)
    return { error: `The PGN does not parse: “${stray.word}”${stray.after ? ` (after ${stray.after})` : ''} ` +
                    'is no move, move number, comment or result.' };
  const games = parsePgn(text).filter(g => g.headers.size > 7 || g.moves.children.length || g.headers.has('FEN'));
  if (!games.length)
    return { error: 'No game found in that text: a PGN has [Header "value"] lines and moves like 1. e4 e5.' };
  return { games };
}

// A short description of a game for the list of a file's games.
export function gameTitle(game, index) {
  const h = game.headers;
  const name = key => (unknown.has(h.get(key) || '') ? '?' : h.get(key));
  const event = unknown.has(h.get('Event') || '') ? '' : `, ${h.get('Event')}`;
  const round = unknown.has(h.get('Round') || '') ? '' : ` (${h.get('Round')})`;
  return `${index + 1}. ${name('White')} – ${name('Black')}, ${h.get('Result') || '*'}${event}${round}`;
}

// The game at `index` of a PGN text as {tree (a GameTree with the game's
// headers, at its start), count (the games in the text)}, or {error}.
export function readPgn(text, index = 0) {
  const { games, error } = pgnGames(text);
  if (error)
    return { error };
  const game = games[Math.min(index, games.length - 1)];
  const made = treeOf(game);
  return made.error ? made : { tree: made.tree, count: games.length };
}

// A parsed game (chessops' tree of SAN moves) as a GameTree, every move
// checked; {error} names the first that is not legal.
export function treeOf(game) {
  const variant = game.headers.get('Variant') || '';
  const chess960 = /960|fischer/i.test(variant);
  if (variant && !chess960 && !/^(standard|chess|normal|from position)$/i.test(variant))
    return { error: `The game's variant, ${variant}, is not one the engine plays.` };
  let tree;
  try {
    tree = new GameTree(game.headers.get('FEN') || INITIAL_FEN, chess960);
  } catch {
    return { error: `The game's FEN header is no legal position: ${game.headers.get('FEN')}` };
  }
  tree.comments = game.comments || [];
  let error = null;
  let good = 0;
  const grow = (at, from, main) => {
    for (const child of from.children) {
      if (error)
        return;
      const pos = at.pos;
      const { san } = child.data;
      const move = parseSan(pos, san);
      tree.goToNode(at);
      if (!move || !tree.play(move)) {
        const label = `${moveNumber(pos, true)} ${san}`;
        const coordinate = moveFrom(pos, san.replace(/[+#]$/, ''));
        const where = main && child === from.children[0] ? `(after ${good} good moves)` : 'in a side line';
        error = coordinate
          ? `The PGN does not parse: move ${label} is written in coordinates (the engine's notation); ` +
            `PGN writes moves in SAN, as ${moveNumber(pos, true)} ${makeSanAndPlay(pos.clone(), coordinate)}.`
          : `The PGN does not parse: move ${label} is not a legal move in the game's position ${where}.`;
        return;
      }
      const node = tree.node;
      node.comments = child.data.comments || [];
      node.startingComments = child.data.startingComments || [];
      node.nags = child.data.nags || [];
      const mainChild = main && child === from.children[0];
      if (mainChild)
        good += 1;
      grow(node, child, mainChild);
    }
  };
  grow(tree.root, game.moves, true);
  if (error)
    return { error };
  for (const [name, value] of game.headers)
    if (!unknown.has(value))
      tree.headers.set(name, value);
  tree.goToNode(tree.root);
  tree.changes = 0;
  return { tree };
}

const sanWord = /^([NBRQK]?[a-h]?[1-8]?[x:]?[a-h][1-8](=?[NBRQ])?|[O0]-[O0](-[O0])?|--)[+#]?[!?]*$/;
const otherWord = /^(\d+\.*|\.+|\$\d+|[!?]+|1-0|0-1|1\/2-1\/2|½-½|\*)$/;

// The first word of the move text (headers, comments, side lines and
// escaped lines aside) that is no move in SAN, move number, annotation or
// result, with the last move number before it; null when there is none.
// The rules library passes over such words, which would load a game cut
// short without a word.
function strayWord(text) {
  const movetext = text.replace(/^%.*$/gm, '').replace(/^\s*\[[^\]\n]*\]\s*$/gm, ' ')
    .replace(/\{[^}]*\}/g, ' ').replace(/;.*$/gm, ' ');
  let depth = 0;
  let after = '';
  for (const raw of movetext.replace(/([()])/g, ' $1 ').split(/\s+/)) {
    if (!raw)
      continue;
    if (raw === '(' || raw === ')') {
      depth += raw === '(' ? 1 : -1;
      continue;
    }
    // "12.e4" and "12...Nf6" are a number and a move.
    const m = /^(\d+\.+)(.+)$/.exec(raw);
    for (const word of m ? [m[1], m[2]] : [raw]) {
      if (/^\d+\.+$/.test(word)) {
        if (!depth)
          after = word;
        continue;
      }
      if (!sanWord.test(word) && !otherWord.test(word))
        return { word, after };
    }
  }
  return null;
}

// Today as PGN writes dates, "2027.01.03".
export function pgnDate(date = new Date()) {
  const two = n => String(n).padStart(2, '0');
  return `${date.getFullYear()}.${two(date.getMonth() + 1)}.${two(date.getDate())}`;
}

const commentText = c => `{ ${c.replace(/\}/g, ')').trim()} }`;

// The words of the move text from `node` on: its first continuation as the
// line, each other one in brackets after the move it replaces.
function lineWords(node, words, numberFirst) {
  let force = numberFirst;
  for (let n = node; n.children.length;) {
    const [main, ...sides] = n.children;
    moveWords(n.pos, main, force, words);
    for (const side of sides) {
      const at = words.length;
      moveWords(n.pos, side, true, words);
      words[at] = '(' + words[at];
      lineWords(side, words, false);
      words[words.length - 1] += ')';
    }
    force = sides.length > 0 || main.comments.length > 0;
    n = main;
  }
}

function moveWords(before, node, force, words) {
  for (const c of node.startingComments)
    words.push(commentText(c));
  const number = moveNumber(before, force || node.startingComments.length > 0);
  if (number)
    words.push(number);
  words.push(node.san);
  for (const nag of node.nags)
    words.push('$' + nag);
  for (const c of node.comments)
    words.push(commentText(c));
}

// The game as PGN text. `headers` (a Map or object) adds to or overrides
// the game's own; the result is the game's (tree.result()) unless given.
export function writePgn(tree, headers = {}) {
  const h = new Map(tree.headers);
  for (const [name, value] of headers instanceof Map ? headers : Object.entries(headers))
    h.set(name, value);
  const result = h.get('Result') && results.has(h.get('Result')) && tree.result().result === '*'
    ? h.get('Result') : tree.result().result;
  const tags = new Map([
    ['Event', h.get('Event') || 'Casual game'], ['Site', h.get('Site') || 'Tarnwick web page'],
    ['Date', h.get('Date') || pgnDate()], ['Round', h.get('Round') || '?'],
    ['White', h.get('White') || '?'], ['Black', h.get('Black') || '?'], ['Result', result],
  ]);
  if (tree.chess960)
    tags.set('Variant', 'Chess960');
  if (tree.startFen !== INITIAL_FEN || tree.chess960) {
    tags.set('SetUp', '1');
    tags.set('FEN', tree.startFen);
  }
  for (const [name, value] of h)
    if (!tags.has(name) && !['SetUp', 'FEN', 'Variant'].includes(name))
      tags.set(name, value);
  const lines = [...tags].map(([name, value]) => `[${name} "${String(value).replace(/[\\"]/g, c => '\\' + c)}"]`);
  const words = tree.comments.map(commentText);
  lineWords(tree.root, words, true);
  words.push(result);
  let line = '';
  const body = [];
  for (const w of words.join(' ').split(' ')) {
    if (line && line.length + 1 + w.length > 79) {
      body.push(line);
      line = w;
    } else {
      line = line ? line + ' ' + w : w;
    }
  }
  body.push(line);
  return lines.join('\n') + '\n\n' + body.join('\n') + '\n';
}
