// Games in PGN: read (headers, comments and side lines allowed; the main
// line is the game) and written (the Seven Tag Roster with the result and
// the date, the start position when it is not the usual one).

import { parsePgn } from './vendor/chessops/pgn.js';
import { parseSan } from './vendor/chessops/san.js';
import { INITIAL_FEN } from './vendor/chessops/fen.js';
import { GameRecord } from './game.js';

const results = new Set(['1-0', '0-1', '1/2-1/2', '*']);

// The first game of a PGN text as {record} (a GameRecord with the game's
// headers, at its start), or {error} saying in a sentence why it cannot be
// read.
export function readPgn(text) {
  if (!/\S/.test(text))
    return { error: 'The PGN is empty: paste a game or choose a file.' };
  const stray = strayWord(text);
  if (stray)
    return { error: `The PGN does not parse: “${stray.word}”${stray.after ? ` (after ${stray.after})` : ''} ` +
                    'is no move, move number, comment or result.' };
  const games = parsePgn(text);
  const game = games.find(g => g.headers.size > 7 || g.moves.children.length || g.headers.has('FEN'));
  if (!game)
    return { error: 'No game found in that text: a PGN has [Header "value"] lines and moves like 1. e4 e5.' };
  const variant = game.headers.get('Variant') || '';
  const chess960 = /960|fischer/i.test(variant);
  if (variant && !chess960 && !/^(standard|chess|normal|from position)$/i.test(variant))
    return { error: `The game's variant, ${variant}, is not one the engine plays.` };
  let record;
  try {
    record = new GameRecord(game.headers.get('FEN') || INITIAL_FEN, chess960);
  } catch {
    return { error: `The game's FEN header is no legal position: ${game.headers.get('FEN')}` };
  }
  for (const node of game.moves.mainline()) {
    const pos = record.pos;
    const label = `${pos.fullmoves}${pos.turn === 'white' ? '.' : '...'} ${node.san}`;
    const move = parseSan(pos, node.san);
    if (!move || !record.play(move))
      return { error: `The PGN does not parse: move ${label} is not a legal move in the game's position ` +
                      `(after ${record.length} good moves).` };
  }
  for (const [name, value] of game.headers)
    if (value !== '?' && value !== '????.??.??' && value !== '')
      record.headers.set(name, value);
  record.goTo(0);
  return { record };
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

// The game as PGN text. `headers` (a Map or object) adds to or overrides
// the game's own; the result is the game's (record.result()) unless given.
export function writePgn(record, headers = {}) {
  const h = new Map(record.headers);
  for (const [name, value] of headers instanceof Map ? headers : Object.entries(headers))
    h.set(name, value);
  const result = h.get('Result') && results.has(h.get('Result')) && record.result().result === '*'
    ? h.get('Result') : record.result().result;
  const tags = new Map([
    ['Event', h.get('Event') || 'Casual game'], ['Site', h.get('Site') || 'Tarnwick web page'],
    ['Date', h.get('Date') || pgnDate()], ['Round', h.get('Round') || '-'],
    ['White', h.get('White') || '?'], ['Black', h.get('Black') || '?'], ['Result', result],
  ]);
  if (record.chess960)
    tags.set('Variant', 'Chess960');
  if (record.startFen !== INITIAL_FEN || record.chess960) {
    tags.set('SetUp', '1');
    tags.set('FEN', record.startFen);
  }
  for (const [name, value] of h)
    if (!tags.has(name) && !['SetUp', 'FEN', 'Variant'].includes(name))
      tags.set(name, value);
  const lines = [...tags].map(([name, value]) => `[${name} "${String(value).replace(/[\\"]/g, c => '\\' + c)}"]`);
  const words = [];
  record.moves.forEach((m, i) => {
    const pos = record.positions[i];
    if (pos.turn === 'white')
      words.push(`${pos.fullmoves}.`);
    else if (i === 0)
      words.push(`${pos.fullmoves}...`);
    words.push(m.san);
  });
  words.push(result);
  let line = '';
  const body = [];
  for (const w of words) {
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
