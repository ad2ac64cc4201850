// The page's game tree and PGN under Node.js: side lines made, promoted,
// made the main line and deleted (web/tree.js); PGN with comments, NAGs
// and side lines, games of every ending, promotions, castling and a
// Black-first start read and written back (web/pgn.js); files of several
// games; the tree kept and restored as the page stores it (web/storage.js).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { parseSan } from 'chessops/san';
import { gameTitle, pgnGames, readPgn, writePgn } from '../../web/pgn.js';
import { PageStore, RecentGames, withRecent } from '../../web/storage.js';
import { GameTree } from '../../web/tree.js';

const INITIAL = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
const sans = nodes => nodes.slice(1).map(n => n.san);
// The move text of a PGN on one line, as it reads whatever the wrapping.
const movetext = pgn => pgn.split('\n\n')[1].replace(/\n/g, ' ').trim();

function played(sanList, fen = INITIAL) {
  const t = new GameTree(fen);
  for (const san of sanList)
    assert.ok(t.play(parseSan(t.pos, san)), san);
  return t;
}

test('a different move starts a side line; it can be promoted, made the main line and deleted', () => {
  const t = played(['e4', 'e5', 'Nf3', 'Nc6', 'Bb5']);
  t.goTo(2);
  assert.equal(t.play(parseSan(t.pos, 'Nf3')), 'forward', 'the game\'s own next move steps forward');
  assert.equal(t.ply, 3);
  t.goTo(2);
  assert.equal(t.play(parseSan(t.pos, 'f4')), 'side');
  assert.equal(t.play(parseSan(t.pos, 'exf4')), 'new');
  const sideEnd = t.node;
  // The game is whole: five moves on the main line, the side line beside it.
  assert.deepEqual(sans(t.mainline()), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5']);
  assert.deepEqual(t.moves.map(m => m.san), ['e4', 'e5', 'f4', 'exf4'], 'the line through the cursor');
  assert.equal(t.isMainline(sideEnd), false);
  // A nested side line inside the side line, then made the main line at once.
  t.goTo(3);
  t.play(parseSan(t.pos, 'd5'));
  const nested = t.node;
  assert.equal(t.makeMainline(nested), true);
  assert.deepEqual(sans(t.mainline()), ['e4', 'e5', 'f4', 'd5']);
  assert.equal(t.result().result, '*');
  // Promoted one step at a time: the old main line comes back.
  t.goToNode(t.mainline()[3]);
  t.goTo(5);
  const formerMain = t.root.children[0].children[0].children[1];
  assert.equal(formerMain.san, 'Nf3');
  assert.equal(t.promote(formerMain), true);
  assert.deepEqual(sans(t.mainline()), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5']);
  assert.equal(t.promote(t.mainline()[2]), false, 'the main line has nothing to be promoted over');
  // Deleting a side line with the cursor in it sends the cursor to where it
  // branched off; the main line stays.
  t.goToNode(nested);
  assert.equal(t.remove(nested), true);
  assert.equal(t.node.san, 'f4');
  assert.deepEqual(sans(t.mainline()), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5']);
  assert.deepEqual(t.node.children.map(c => c.san), ['exf4']);
  assert.equal(t.play({ from: 0, to: 63 }), null);
});

test('a repetition counts the positions along the line only, not those of a side line', () => {
  const t = played(['Nf3', 'Nf6', 'Ng1', 'Ng8', 'Nf3', 'Nf6', 'Ng1']);
  // A side line that repeats twice elsewhere adds nothing to the main line's count.
  t.goTo(2);
  for (const san of ['Nc3', 'Nc6', 'Nb1', 'Nb8'])
    t.play(parseSan(t.pos, san));
  t.goToNode(t.mainline()[7]);
  t.play(parseSan(t.pos, 'Ng8'));
  assert.match(t.end().reason, /threefold/);
  t.goToNode(t.root.children[0].children[0].children[1].children[0].children[0].children[0]);
  assert.equal(t.node.san, 'Nb8');
  assert.equal(t.end(), null);
});

const annotated = `[Event "Annotated"]
[Site "?"]
[Date "2025.05.01"]
[Round "?"]
[White "A"]
[Black "B"]
[Result "*"]

{ The game's opening comment. } 1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. c3 Nf6 5. d3 d6 6. Nbd2 a6 $6 ( 6... Bb6 $5 { keeps the bishop } ( 6... O-O 7. O-O ) 7. h3 ) 7. O-O $1 { solid } 7... Ba7 $2 *
`;

test('comments, NAGs and side lines (nested too) come back as they were read', () => {
  const { tree, error } = readPgn(annotated);
  assert.equal(error, undefined);
  assert.deepEqual(tree.comments, ["The game's opening comment."]);
  const main = tree.mainline();
  assert.equal(main.length, 15);
  const a6 = main[12];
  assert.equal(a6.san, 'a6');
  assert.deepEqual(a6.nags, [6]);
  const bb6 = main[11].children[1];
  assert.equal(bb6.san, 'Bb6');
  assert.deepEqual(bb6.nags, [5]);
  assert.deepEqual(bb6.comments, ['keeps the bishop']);
  assert.deepEqual(main[11].children.map(c => c.san), ['a6', 'Bb6', 'O-O']);
  assert.deepEqual(main[13].comments, ['solid']);
  const text = writePgn(tree);
  assert.match(text, /\[Round "\?"\]/, 'an unknown round is "?"');
  assert.match(movetext(text), /6\. Nbd2 a6 \$6 \(6\.\.\. Bb6 \$5 \{ keeps the bishop \} 7\. h3\) \(6\.\.\. O-O 7\. O-O\) 7\. O-O \$1 \{ solid \} 7\.\.\. Ba7 \$2 \*/);
  assert.match(movetext(text), /^\{ The game's opening comment\. \} 1\. e4/m);
  // Read again, written again: the same text.
  assert.equal(writePgn(readPgn(text).tree), text);
});

// Games of every kind of ending, each read, written and read again: the
// moves, the result and the numbering must survive.
const endings = [
  { name: 'resignation', result: '1-0', termination: 'Black resigns: White wins',
    moves: '1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7', written: /5\. O-O Be7 1-0$/ },
  { name: 'agreement', result: '1/2-1/2', termination: 'Draw by agreement',
    moves: '1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 Nbd7 7. Qc2 c5 8. O-O-O', written: /8\. O-O-O 1\/2-1\/2$/ },
  { name: 'time', result: '0-1', termination: "White's time is up: Black wins",
    moves: '1. f4 e5 2. fxe5 d6 3. exd6 Bxd6 4. Nc3 Qh4+ 5. g3 Qxg3+ 6. hxg3 Bxg3#', written: /6\. hxg3 Bxg3# 0-1$/ },
  { name: 'stalemate', result: '1/2-1/2', fen: '7k/5Q2/6K1/8/8/8/8/8 b - - 0 60',
    moves: '60... Kh8 61. Qf8+', termination: null, fail: true },
];

test('games ended by resignation, agreement, time and stalemate keep their result and moves', () => {
  const stalemate = '[Event "s"]\n[SetUp "1"]\n[FEN "7k/8/5K2/6Q1/8/8/8/8 w - - 0 70"]\n[Result "1/2-1/2"]\n\n70. Qg6 1/2-1/2\n';
  const cases = [...endings.filter(e => !e.fail).map(e => ({ ...e, text: `[Event "${e.name}"]\n[Result "${e.result}"]\n` +
                   `[Termination "${e.termination}"]\n\n${e.moves} ${e.result}\n` })),
                 { name: 'stalemate', result: '1/2-1/2', text: stalemate, written: /^70\. Qg6 1\/2-1\/2$/ }];
  for (const c of cases) {
    const first = readPgn(c.text);
    assert.equal(first.error, undefined, c.name);
    const out = writePgn(first.tree);
    assert.match(out, new RegExp(`\\[Result "${c.result.replace(/\//g, '\\/')}"\\]`), c.name);
    assert.match(movetext(out), c.written, c.name);
    if (c.termination)
      assert.match(out, new RegExp(`\\[Termination "${c.termination}"\\]`), c.name);
    const again = readPgn(out).tree;
    assert.deepEqual(again.mainline().map(n => n.uci), first.tree.mainline().map(n => n.uci), c.name);
    assert.equal(again.headers.get('Result'), c.result, c.name);
  }
  // The stalemate is the rules' result, whatever the header says.
  const s = readPgn(stalemate.replace('[Result "1/2-1/2"]', '[Result "*"]')).tree;
  assert.equal(s.result().reason, 'Stalemate: a draw');
  assert.match(writePgn(s), /\[Result "1\/2-1\/2"\]/);
});

// A loaded game's Result and Termination describe its main line: a change
// of the main line drops them, one of a side line keeps them.
test('a loaded game keeps its result while its main line stays, and drops it when that changes', () => {
  const pgn = '[Event "r"]\n[Result "1-0"]\n[Termination "Black resigns: White wins"]\n\n' +
    '1. e4 e5 2. Nf3 Nc6 3. Bb5 (3. Bc4 Bc5) 3... a6 1-0\n';
  const bySan = (t, sans) => {
    let n = t.root;
    for (const san of sans)
      n = n.children.find(c => c.san === san);
    return n;
  };
  const cases = [
    // what is done, and whether the result stays
    ['a side line from an earlier move', t => { t.goTo(1); t.playUci('c7c5'); }, true],
    ['a move added to the side line', t => { t.goToNode(bySan(t, ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4', 'Bc5'])); t.playUci('c2c3'); }, true],
    ['the side line deleted', t => t.remove(bySan(t, ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4'])), true],
    ['a move added at the main line\'s end', t => { t.goTo(t.mainline().length - 1); t.playUci('b5a4'); }, false],
    ['the side line promoted', t => t.promote(bySan(t, ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4'])), false],
    ['the side line made the main line', t => t.makeMainline(bySan(t, ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4', 'Bc5'])), false],
    ['the main line\'s last move deleted', t => t.remove(t.mainline()[t.mainline().length - 1]), false],
  ];
  for (const [what, change, stays] of cases) {
    const { tree } = readPgn(pgn);
    change(tree);
    const out = writePgn(tree);
    assert.match(out, stays ? /\[Result "1-0"\]/ : /\[Result "\*"\]/, what);
    assert.equal(/\[Termination /.test(out), stays, what);
    assert.match(movetext(out), stays ? / 1-0$/ : / \*$/, what);
  }
});

test('promotions with and without "=", castling both ways and a Black-first start are read and written', () => {
  const promotions = 'r3k3/1P6/8/8/8/8/6p1/4K3 b - - 0 30';
  const castling = 'r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 30';
  const cases = [
    // start, move text, the moves as the engine reads them, the text written
    [promotions, '30... g1=Q+ 31. Kd2 Kf8 32. bxa8=N', ['g2g1q', 'e1d2', 'e8f8', 'b7a8n'],
     /^30\.\.\. g1=Q\+ 31\. Kd2 Kf8 32\. bxa8=N \*$/],
    [promotions, '30... g1Q+ 31. Kd2 Kf8 32. bxa8N', ['g2g1q', 'e1d2', 'e8f8', 'b7a8n'],
     /^30\.\.\. g1=Q\+ 31\. Kd2 Kf8 32\. bxa8=N \*$/],
    [promotions, '30... g1=R+ 31. Kd2 Kd8 32. b8=B', ['g2g1r', 'e1d2', 'e8d8', 'b7b8b'],
     /^30\.\.\. g1=R\+ 31\. Kd2 Kd8 32\. b8=B \*$/],
    [castling, '30... O-O 31. O-O-O', ['e8g8', 'e1c1'], /^30\.\.\. O-O 31\. O-O-O \*$/],
    [castling, '30... O-O-O 31. O-O', ['e8c8', 'e1g1'], /^30\.\.\. O-O-O 31\. O-O \*$/],
  ];
  for (const [fen, moves, ucis, written] of cases) {
    const text = `[Event "p"]\n[SetUp "1"]\n[FEN "${fen}"]\n\n${moves} *\n`;
    const { tree, error } = readPgn(text);
    assert.equal(error, undefined, moves);
    assert.deepEqual(tree.mainline().slice(1).map(n => n.uci), ucis, moves);
    const out = writePgn(tree);
    assert.match(movetext(out), written, moves);
    assert.match(out, new RegExp(`\\[FEN "${fen.replace(/\//g, '\\/')}"\\]`));
    assert.deepEqual(readPgn(out).tree.mainline().map(n => n.uci), tree.mainline().map(n => n.uci), moves);
  }
});

test('a file of several games lists them; each opens; a coordinate move is named as such', () => {
  const file = [1, 2, 3].map(n => `[Event "Match"]\n[Round "${n}"]\n[White "${n % 2 ? 'Kasparov' : 'Deep Blue'}"]\n` +
    `[Black "${n % 2 ? 'Deep Blue' : 'Kasparov'}"]\n[Result "${['1-0', '0-1', '1/2-1/2'][n - 1]}"]\n\n` +
    `1. e4 ${['e5', 'c5', 'e6'][n - 1]} ${['1-0', '0-1', '1/2-1/2'][n - 1]}\n`).join('\n');
  const { games } = pgnGames(file);
  assert.equal(games.length, 3);
  assert.deepEqual(games.map(gameTitle), ['1. Kasparov – Deep Blue, 1-0, Match (1)', '2. Deep Blue – Kasparov, 0-1, Match (2)',
                                          '3. Kasparov – Deep Blue, 1/2-1/2, Match (3)']);
  const second = readPgn(file, 1);
  assert.equal(second.count, 3);
  assert.equal(second.tree.mainline()[2].san, 'c5');
  assert.equal(second.tree.headers.get('Round'), '2');
  assert.match(readPgn('1. e2e4 e7e5 2. g1f3 *').error, /move 2\. g1f3 is written in coordinates .*as 2\. Nf3\./);
  assert.match(readPgn('1. e4 e5 2. Nf3 b8c6 *').error, /move 2\.\.\. b8c6 is written in coordinates .*as 2\.\.\. Nc6\./);
});

test('the tree is kept and restored whole: side lines, comments, NAGs, scores and the cursor', () => {
  const { tree } = readPgn(annotated);
  tree.mainline()[4].eval = { score: { cp: 31 }, depth: 12 };
  tree.goToNode(tree.mainline()[11].children[1].children[0]);
  tree.outcome = null;
  const stored = new Map();
  const storage = { getItem: k => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) };
  new PageStore(storage).save({ tree: tree.toJSON() });
  const back = GameTree.fromJSON(new PageStore(storage).load().tree);
  assert.equal(writePgn(back, { Date: 'x' }), writePgn(tree, { Date: 'x' }));
  assert.equal(back.node.san, 'h3');
  assert.equal(back.isMainline(back.node), false);
  assert.deepEqual(back.mainline()[4].eval, { score: { cp: 31 }, depth: 12 });
  // A stored record that is not JSON, or no record, is none.
  stored.set('tarnwick-page', '{broken');
  assert.equal(new PageStore(storage).load(), null);
  assert.equal(new PageStore({ getItem: () => { throw new Error('off'); } }).load(), null);
  // Recent games: the newest first, no PGN twice, at most so many.
  let list = [];
  for (let i = 0; i < RecentGames + 3; ++i)
    list = withRecent(list, { pgn: `game ${i % (RecentGames + 1)}`, title: String(i) });
  assert.equal(list.length, RecentGames);
  assert.equal(list[0].title, String(RecentGames + 2));
  assert.equal(new Set(list.map(e => e.pgn)).size, RecentGames);
});
