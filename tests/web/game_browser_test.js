// The page in headless Chromium as a player uses its game tree, play and
// review: side lines made, promoted and exported; an annotated PGN and a
// file of several games; the review cancelled by Play and by a new PGN;
// honest play (analysis refused and the score hidden while a game is on,
// resign, draw offers, take back on a clock, premoves, the promotion
// choice, each clock preset); a reload that brings the games back; the
// review's marks and its drawn curve; the bar on a flipped board; the FEN
// box's castling notice; the move list's numbering from a Black-first
// position. Run by tools/web-tests.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { boardHelpers, launch, openPage, serve } = require('./browser');

const root = path.join(__dirname, '..', '..');
const out = path.resolve(process.env.TARNWICK_WEB_OUT || path.join(root, 'build', 'web-test'));
const build = path.dirname(require('./engine').script);
const opera = fs.readFileSync(path.join(__dirname, 'opera.pgn'), 'utf8');
const wait = ms => new Promise(r => setTimeout(r, ms));

// Black wins: the Blackburne Shilling trap, where White's 5. Nxf7 loses to
// 5... Qxg2, and 6. Rf1 to a mate in two.
const shilling = '[Event "Trap"]\n[White "W"]\n[Black "B"]\n[Result "0-1"]\n\n' +
  '1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 5. Nxf7 Qxg2 6. Rf1 Qxe4+ 7. Be2 Nf3# 0-1\n';
// White wins: the scholar's mate.
const scholar = '[Event "Mate"]\n[White "W"]\n[Black "B"]\n[Result "1-0"]\n\n1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0\n';
const annotated = '[Event "Annotated"]\n[White "A"]\n[Black "B"]\n[Result "*"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 ' +
  '4. c3 Nf6 5. d3 d6 6. Nbd2 a6 $6 (6... Bb6 $5 {keeps the bishop}) 7. O-O *\n';

// Side lines long and short: 1... c5 runs nine plies and forks at move 4
// into two more; 2. c3 in it and 2. f4 off the main line are one ply each.
const lines = '[Event "Lines"]\n[White "A"]\n[Black "B"]\n[Result "*"]\n\n1. e4 e5 (1... c5 2. Nf3 (2. c3) 2... d6 3. d4 cxd4 ' +
  '4. Nxd4 Nf6 (4... g6 5. c4) (4... e5 5. Nb5) 5. Nc3) 2. Nf3 (2. f4) 2... Nc6 *\n';

test('the game tree, play and review in Chromium', async t => {
  fs.mkdirSync(out, { recursive: true });
  const { server, url } = await serve(build);
  const { browser, close } = await launch();
  const problems = [];
  t.after(async () => {
    await close();
    server.kill();
  });
  const page = await openPage(browser, url, p => {
    p.on('pageerror', error => problems.push('page error: ' + error.message));
  });
  await browser.defaultBrowserContext().overridePermissions(new URL(url).origin, [
    'clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const { clickMove, enterFen } = boardHelpers(page);
  const evaluate = (fn, ...args) => page.evaluate(fn, ...args);
  const text = id => page.$eval('#' + id, e => e.textContent);
  const mainSans = () => evaluate(() => window.tarnwickPage.game.mainline().slice(1).map(n => n.san));
  const lineSans = () => evaluate(() => window.tarnwickPage.game.moves.map(n => n.san));
  const ply = () => evaluate(() => window.tarnwickPage.game.ply);
  const mode = () => evaluate(() => window.tarnwickPage.state.mode);
  const sent = () => evaluate(() => window.tarnwickPage.sent);
  const idle = () => page.waitForFunction(() => !window.tarnwickPage.control.searching, { timeout: 30000 });
  // A click on a control below the board: scrolled up from the bottom of
  // the window as a player does, so that a board that stays at the top of
  // a phone's screen does not cover it.
  const press = async selector => {
    await page.$eval(selector, e => e.scrollIntoView({ block: 'end' }));
    await page.click(selector);
  };
  const endGame = async () => {
    if (await page.$eval('#resign', e => !e.disabled))
      await press('#resign');
  };
  const loadPgn = async pgn => {
    await page.$eval('#pgn', (e, v) => { e.value = v; }, pgn);
    await press('#pgn-load');
  };
  const setFen = enterFen;
  const copiedPgn = async () => {
    await page.click('#pgn-copy');
    await page.waitForFunction(() => /PGN copied/.test(document.getElementById('pgn-message').textContent));
    return evaluate(() => navigator.clipboard.readText());
  };
  const review = async movetime => {
    await page.select('#game-movetime', String(movetime));
    await press('#game-analysis');
    await page.waitForFunction(() => /^Analysed all/.test(document.getElementById('game-analysis-text').textContent),
                               { timeout: 120000 });
  };
  // The points of the drawn curve, in the graph's own units.
  const curve = () => page.$eval('#graph', svg => ({
    height: svg.viewBox.baseVal.height,
    points: svg.querySelector('polygon.graph-white').getAttribute('points').split(' ').map(p => p.split(',').map(Number)),
  }));

  await t.test('Play chosen during the whole-game analysis, and a PGN loaded during it, leave a page that takes moves', async () => {
    // Two threads, as on a small machine: the test shares a busy one.
    await page.select('#threads', '2');
    await page.select('#hash', '32');
    await page.select('#control', 'move:250');
    await page.click('#mode-analyse');
    await loadPgn(opera);
    await page.select('#game-movetime', '250');
    await page.click('#game-analysis');
    await page.waitForFunction(() => document.getElementById('game-analysis-progress').value > 2, { timeout: 30000 });
    // Play, and straight back: the review is over, the analysis runs, the
    // keys step and the board takes a move.
    await page.click('#mode-play');
    assert.equal(await mode(), 'play');
    await page.click('#mode-analyse');
    assert.equal(await text('game-analysis'), 'Analyse the whole game');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    assert.equal(await ply(), 1);
    await clickMove('e7', 'e5');
    assert.equal(await ply(), 2);
    // During the review again, Play takes a game's moves and steps.
    await page.click('#game-analysis');
    await page.waitForFunction(() => /^Analysing position/.test(document.getElementById('game-analysis-text').textContent));
    await page.click('#mode-play');
    await clickMove('e2', 'e4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
    await page.keyboard.press('ArrowLeft');
    assert.equal(await ply(), 1);
    await endGame();
    // A PGN loaded while the review runs replaces the game and stops it.
    await page.click('#mode-analyse');
    await page.click('#game-analysis');
    await page.waitForFunction(() => /^Analysing position/.test(document.getElementById('game-analysis-text').textContent));
    await loadPgn(opera);
    assert.equal(await text('game-analysis'), 'Analyse the whole game');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await ply(), 2);
    await clickMove('g1', 'f3');
    assert.equal(await ply(), 3);
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
  });

  await t.test('a side line is made, promoted and exported with the game whole', async () => {
    await loadPgn(opera);
    for (let i = 0; i < 4; ++i)
      await page.keyboard.press('ArrowRight');
    await clickMove('f1', 'c4');
    assert.deepEqual(await lineSans(), ['e4', 'e5', 'Nf3', 'd6', 'Bc4']);
    assert.equal((await mainSans()).length, 33);
    const listed = await page.$$eval('#moves .interrupt .variation button', bs => bs.map(b => b.textContent));
    assert.deepEqual(listed.slice(0, 1), ['Bc4'], 'the new side line, before the game\'s own at move 9');
    assert.equal(await page.$eval('#moves .current', e => e.closest('.variation') !== null), true);
    let pgn = (await copiedPgn()).replace(/\n/g, ' ');
    assert.match(pgn, /3\. d4 \(3\. Bc4\) 3\.\.\. Bg4/);
    await page.click('#line-promote');
    assert.deepEqual((await mainSans()).slice(0, 5), ['e4', 'e5', 'Nf3', 'd6', 'Bc4']);
    pgn = (await copiedPgn()).replace(/\n/g, ' ');
    assert.match(pgn, /2\. Nf3 d6 3\. Bc4 \(3\. d4 Bg4 \{ This is a weak move already\. \} 4\. dxe5/);
    // The game's 1-0 was that of the line now beside the main one.
    assert.match(pgn, /17\. Rd8#\) \*\s*$/);
    // Deleted: the game is the Opera game again.
    await page.click('#line-delete');
    assert.equal((await mainSans())[4], 'd4');
    assert.equal(await ply(), 4);
  });

  await t.test('an annotated PGN keeps its comments, NAGs and side line; a file of games opens a list', async () => {
    await loadPgn(annotated);
    const moves = await page.$eval('#moves', e => e.textContent);
    assert.match(moves, /a6\?!/);
    assert.match(moves, /keeps the bishop/);
    const pgn = (await copiedPgn()).replace(/\n/g, ' ');
    assert.match(pgn, /6\. Nbd2 a6 \$6 \(6\.\.\. Bb6 \$5 \{ keeps the bishop \}\) 7\. O-O \*/);
    const file = path.join(out, 'match.pgn');
    fs.writeFileSync(file, [1, 2, 3].map(n => `[Event "Rematch"]\n[Round "${n}"]\n[White "${n % 2 ? 'Kasparov' : 'Deep Blue'}"]\n` +
      `[Black "${n % 2 ? 'Deep Blue' : 'Kasparov'}"]\n[Result "${['1-0', '0-1', '1/2-1/2'][n - 1]}"]\n\n` +
      `1. e4 ${['e5', 'c5', 'e6'][n - 1]} ${['1-0', '0-1', '1/2-1/2'][n - 1]}\n`).join('\n'));
    await (await page.$('#pgn-file')).uploadFile(file);
    await page.waitForFunction(() => /3 games/.test(document.getElementById('pgn-message').textContent));
    const titles = await page.$$eval('#game-list button', bs => bs.map(b => b.textContent));
    assert.deepEqual(titles, ['1. Kasparov – Deep Blue, 1-0, Rematch (1)', '2. Deep Blue – Kasparov, 0-1, Rematch (2)',
                              '3. Kasparov – Deep Blue, 1/2-1/2, Rematch (3)']);
    await page.click('#game-list button[data-index="1"]');
    assert.deepEqual(await mainSans(), ['e4', 'c5']);
    assert.equal(await evaluate(() => window.tarnwickPage.game.headers.get('Round')), '2');
    assert.equal(await page.$eval('#game-list-box', e => e.hidden), true);
  });

  await t.test('a long side line is an indented block on its own row, nested ones further; a short one stays inline', async () => {
    await loadPgn(lines);
    // Each move's box and that of the side line it is in, by its SAN (the
    // first move of that SAN: 1... e5 of the main line, 2. Nf3 of 1... c5).
    const boxes = await page.$$eval('#moves button.move', bs => {
      const seen = {};
      const box = e => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, bottom: r.bottom }; };
      for (const b of bs) {
        const line = b.closest('.variation');
        seen[b.textContent] ??= { ...box(b), line: line && { ...box(line), display: getComputedStyle(line).display } };
      }
      return seen;
    });
    const mainLeft = await page.$eval('#moves .num', e => e.getBoundingClientRect().left);
    const { c5, e5, g6, Nxd4, Nf6, Nf3, c3, f4, d6 } = boxes;
    assert.equal(c5.line.display, 'block', '1... c5, nine plies long, is a block');
    assert.ok(c5.line.top >= e5.bottom - 1, `the block under the move it branches from ${JSON.stringify([c5, e5])}`);
    assert.ok(c5.line.left >= mainLeft + 10, `the block indented from the main line ${JSON.stringify([c5.line, mainLeft])}`);
    // Where the line forks into two side lines, each way on is a block of
    // its own, one step further in, below the move they branch from.
    for (const [name, b] of Object.entries({ Nf6, g6 })) {
      assert.equal(b.line.display, 'block', name);
      assert.ok(b.line.left >= c5.line.left + 8, `${name} nested further in ${JSON.stringify([b.line, c5.line])}`);
      assert.ok(b.line.top >= Nxd4.bottom - 1, `${name} under 4. Nxd4`);
    }
    assert.ok(g6.line.top >= Nf6.line.top + 5, 'the two ways on in rows of their own');
    // Short ones, in the side line and off the main line, stay in brackets
    // in the text around them.
    for (const [name, b] of Object.entries({ c3, f4 }))
      assert.equal(b.line.display, 'inline', name);
    assert.ok(Math.abs(c3.top - Nf3.top) < 3 && c3.left > Nf3.left,
              `2. c3 on the row of the move it replaces, after it ${JSON.stringify([c3, Nf3])}`);
    assert.ok(Math.abs(d6.top - Nf3.top) < 3, 'and the line goes on after it on the same row');
    // Written back as it was read.
    const pgn = (await copiedPgn()).replace(/\n/g, ' ');
    assert.match(pgn, /1\. e4 e5 \(1\.\.\. c5 2\. Nf3 \(2\. c3\) 2\.\.\. d6 3\. d4 cxd4 4\. Nxd4 Nf6 \(4\.\.\. g6 5\. c4\) \(4\.\.\. e5 5\. Nb5\) 5\. Nc3\) 2\. Nf3 \(2\. f4\) 2\.\.\. Nc6/);
    for (const [w, h] of [[1280, 900], [390, 844]]) {
      await page.setViewport({ width: w, height: h });
      await wait(300);
      await page.$eval('#moves', e => e.scrollIntoView({ block: 'nearest' }));
      await page.screenshot({ path: path.join(out, `side-lines-${w}x${h}.png`) });
    }
    await page.setViewport({ width: 1200, height: 760 });
  });

  await t.test('the move list numbers a Black-first game from its FEN', async () => {
    await setFen('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 12');
    await clickMove('e7', 'e5');
    await clickMove('g1', 'f3');
    const cells = await page.$$eval('#moves > *', es => es.map(e => e.textContent));
    assert.deepEqual(cells, ['12.', '…', 'e5', '13.', 'Nf3']);
  });

  await t.test('a FEN with castling rights that have no king and rook is used without them, and says so', async () => {
    await setFen('4k3/8/8/8/8/8/8/R3K3 w KQkq - 0 1');
    assert.equal(await text('pgn-message'), 'Castling right K dropped: no white king on e1 with its rook on h1. ' +
      'Castling right k dropped: no black king on e8 with its rook on h8. Castling right q dropped: no black king ' +
      'on e8 with its rook on a8. The rest of the FEN is used.');
    assert.equal(await page.$eval('#fen', e => e.value), '4k3/8/8/8/8/8/8/R3K3 w Q - 0 1');
  });

  await t.test('the bar turns with the board', async () => {
    // A score near even, so that White's part touches one end of the bar only.
    await setFen('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1');
    await page.waitForFunction(() => {
      const share = Number(document.getElementById('eval-bar').dataset.share);
      return share > 0.2 && share < 0.8 && document.querySelector('#eval-bar .eval-label').textContent !== '';
    }, { timeout: 30000 });
    const white = () => page.$eval('#eval-bar', bar => {
      const b = bar.getBoundingClientRect();
      const w = bar.querySelector('.eval-white').getBoundingClientRect();
      return { atTop: Math.abs(w.top - b.top) < 1, atBottom: Math.abs(w.bottom - b.bottom) < 1 };
    });
    await wait(400);
    assert.deepEqual(await white(), { atTop: false, atBottom: true });
    await page.click('#flip');
    await wait(400);
    assert.deepEqual(await white(), { atTop: true, atBottom: false }, 'White at the top with Black at the bottom');
    await page.click('#flip');
  });

  await t.test('the review marks a known blunder, and its curve ends where the game was won', async () => {
    const cases = [[scholar, 'W', 0], [shilling, 'B', 1]];
    for (const [pgn, winner, end] of cases) {
      await loadPgn(pgn);
      await review(100);
      const { height, points } = await curve();
      // The polygon closes along the bottom: its first and last points
      // are the corners; the curve runs in between.
      const line = points.slice(1, -1);
      assert.ok(Math.abs(line[0][1] - height / 2) < height * 0.15, `${winner}: starts near even, ${line[0][1]} of ${height}`);
      assert.ok(Math.abs(line[line.length - 1][1] - end * height) < 1, `${winner}: ends at ${line[line.length - 1][1]} of ${height}`);
    }
    const marked = await page.$$eval('#moves button[data-mark]', bs => bs.map(b => [b.textContent, b.dataset.mark]));
    // 5. Nxf7 loses to 5... Qxg2: the trap's point.
    assert.ok(marked.some(([san, mark]) => san === 'Nxf7??' && mark === 'blunder'), JSON.stringify(marked));
    assert.ok(await page.$$eval('#graph circle.mark-blunder', cs => cs.length) >= 1);
    assert.match(await text('review-summary'), /^White: accuracy \d+%, \d+ inaccurac(y|ies), \d+ mistakes?, [1-9]\d* blunders?\. Black: accuracy \d+%/);
    await page.screenshot({ path: path.join(out, 'review-marks-1280x900.png') });
    // A move added to the main line: the review says it no longer matches.
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await clickMove('d4', 'c2');
    await page.click('#line-main');
    assert.match(await text('review-summary'), /The game has changed since its analysis/);
  });

  await t.test('while a game is on: the score hidden, analysis refused, the clocks running; each preset\'s increment', async () => {
    await page.click('#mode-play');
    for (const [value, name, base, inc] of [['clock:180:2', '3+2', '3:00', 2], ['clock:300:0', '5+0', '5:00', 0],
                                            ['clock:600:5', '10+5', '10:00', 5]]) {
      await endGame();
      await page.select('#control', value);
      await page.click('#new-game');
      assert.equal(await page.$eval('#clock-bottom .clock-control', e => e.textContent), name);
      assert.equal(await page.$eval('#clock-bottom .clock-time', e => e.textContent), base);
      await clickMove('e2', 'e4');
      // White's clock did not run before its first move: the increment alone.
      const [m, s] = base.split(':').map(Number);
      const shown = `${m}:${String(s + inc).padStart(2, '0')}`;
      await page.waitForFunction(v => document.querySelector('#clock-bottom .clock-time').textContent === v, {}, shown);
      // The engine's search on the clocks, with the increments.
      await page.waitForFunction(() => window.tarnwickPage.sent.filter(l => l.startsWith('go ')).pop().startsWith('go wtime'));
      const go = (await sent()).filter(l => l.startsWith('go ')).pop();
      assert.match(go, new RegExp(`^go wtime \\d+ btime \\d+ winc ${inc * 1000} binc ${inc * 1000}$`), value);
    }
    assert.equal(await page.$eval('#engine-thought', e => e.hidden), true, 'the score is hidden');
    await page.click('#show-thinking');
    assert.equal(await page.$eval('#engine-thought', e => e.hidden), false);
    await page.click('#show-thinking');
    const before = await mainSans();
    // The engine thinks on its clock, which runs on when Analyse is refused.
    const clock = () => page.$eval('#clock-top', e => ({ time: e.querySelector('.clock-time').textContent,
                                                            running: e.classList.contains('running') }));
    const c1 = await clock();
    await page.click('#mode-analyse');
    assert.equal(await mode(), 'play', 'analysis refused');
    assert.match(await text('game-note'), /The game is on: analysis opens once it has ended/);
    await wait(1200);
    const c2 = await clock();
    assert.equal(c2.running, true);
    assert.notEqual(c2.time, c1.time, 'the engine\'s clock still runs');
    assert.deepEqual(await mainSans(), before);
  });

  await t.test('take back on a clock, a premove, resign', async () => {
    await endGame();
    await page.select('#control', 'clock:180:2');
    await page.click('#new-game');
    await clickMove('e2', 'e4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 60000 });
    await clickMove('d2', 'd4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 4, { timeout: 60000 });
    const kept = (await mainSans()).slice(0, 2);
    await page.click('#takeback');
    assert.deepEqual(await mainSans(), kept);
    assert.equal(await page.$eval('#clock-bottom', e => e.classList.contains('running')), true);
    await idle();
    // A premove while the engine thinks on 2 s a move is played when it has.
    await endGame();
    await page.select('#control', 'move:2000');
    await page.click('#new-game');
    await clickMove('e2', 'e4');
    await wait(300);
    assert.equal(await evaluate(() => window.tarnwickPage.control.searching), true);
    await clickMove('g1', 'f3', false);
    await page.waitForFunction(() => window.tarnwickPage.game.length === 3, { timeout: 30000 });
    assert.equal((await mainSans())[2], 'Nf3');
    await page.click('#resign');
    assert.equal(await text('game-state'), 'White resigns: Black wins');
    const pgn = await copiedPgn();
    assert.match(pgn, /\[Result "0-1"\]/);
    assert.match(pgn, /\[Termination "White resigns: Black wins"\]/);
  });

  await t.test('a draw offer: taken in a lost position, declined in a won one', async () => {
    await page.select('#control', 'move:250');
    const cases = [['4k3/8/8/8/8/8/8/3QK3 w - - 0 1', ['d1', 'd2'], /^Draw by agreement$/],
                   ['3qk3/8/8/8/8/8/8/4K3 w - - 0 1', ['e1', 'e2'], /^Your move$/]];
    for (const [fen, [from, to], state] of cases) {
      await endGame();
      await setFen(fen);
      await clickMove(from, to);
      await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
      await idle();
      await page.click('#offer-draw');
      assert.match(await text('game-state'), state, fen);
    }
    assert.match(await text('game-note'), /declines the draw/);
  });

  await t.test('strength by rating reaches the engine; a FEN being typed is not overwritten by its move', async () => {
    await endGame();
    await page.select('#strength-kind', 'elo');
    await page.$eval('#elo', e => { e.value = '1650'; });
    await page.select('#control', 'move:2000');
    await press('#new-game');
    await clickMove('e2', 'e4');
    await page.click('#fen', { clickCount: 3 });
    await page.keyboard.type('8/8/8/8 typed');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
    assert.equal(await page.$eval('#fen', e => e.value), '8/8/8/8 typed');
    const options = (await sent()).filter(l => /UCI_LimitStrength|UCI_Elo/.test(l));
    assert.deepEqual(options.slice(-2), ['setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1650']);
    await page.select('#strength-kind', 'skill');
    await endGame();
  });

  await t.test('a promotion is chosen on the board', async () => {
    await endGame();
    await setFen('8/P6k/8/8/8/8/6KP/8 w - - 0 1');
    await clickMove('a7', 'a8');
    assert.equal(await page.$eval('#promotion-choice', e => !e.hidden), true);
    assert.equal(await evaluate(() => window.tarnwickPage.game.length), 0, 'nothing played before the choice');
    await page.click('#promotion-choice button[data-role="knight"]');
    assert.equal(await evaluate(() => window.tarnwickPage.game.mainline()[1].uci), 'a7a8n');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
  });

  await t.test('a reload brings back the game in progress with its clock, and the reviewed game', async () => {
    await endGame();
    await page.select('#control', 'clock:180:2');
    await page.click('#new-game');
    await clickMove('e2', 'e4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 60000 });
    await idle();
    const moves = await mainSans();
    await wait(400);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready', { timeout: 60000 });
    assert.equal(await mode(), 'play');
    assert.deepEqual(await mainSans(), moves);
    assert.equal(await page.$eval('#clock-bottom .clock-control', e => e.textContent), '3+2');
    assert.equal(await page.$eval('#clock-bottom', e => e.classList.contains('running')), true);
    assert.equal(await page.$eval('#resign', e => !e.disabled), true, 'the game is still on');
    await endGame();
    // The games played and loaded go first into the list of recent games,
    // which keeps the newest ten.
    const recent = () => page.$$eval('#recent option', os => os.map(o => o.textContent));
    const played = await recent();
    assert.ok(played[0].startsWith('Player – Tarnwick, 0-1'), JSON.stringify(played));
    assert.ok(played.length <= 10);
    await page.click('#mode-analyse');
    await loadPgn(scholar);
    const loaded = await recent();
    assert.ok(loaded[0].startsWith('W – B, 1-0') && loaded[1] === played[0], JSON.stringify(loaded));
    assert.ok(loaded.length <= 10);
    for (let i = 0; i < 3; ++i)
      await page.keyboard.press('ArrowRight');
    await clickMove('g8', 'f6');
    await page.keyboard.press('Home');
    await review(100);
    await wait(400);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready', { timeout: 60000 });
    assert.equal(await mode(), 'analyse');
    assert.deepEqual(await mainSans(), ['e4', 'e5', 'Bc4', 'Nc6', 'Qh5', 'Nf6', 'Qxf7#']);
    assert.equal(await page.$$eval('#moves .variation button', bs => bs.map(b => b.textContent).join(' ')), 'Nf6');
    assert.equal(await page.$eval('#graph', e => !e.hidden), true, 'the review\'s graph is back');
    assert.match(await text('review-summary'), /^White: accuracy/);
  });

  await t.test('the board editor: pieces dragged off and on, side and castling chosen, the FEN says what is wrong', async () => {
    await setFen('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
    await press('#edit-board');
    const { squarePoint } = boardHelpers(page);
    const drag = async (from, to) => {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
      await page.mouse.move(to.x, to.y, { steps: 4 });
      await page.mouse.up();
      await wait(100);
    };
    const spare = async (color, role) => {
      const box = await (await page.$(`#spare-${color} button[data-role="${role}"]`)).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const offBoard = async () => {
      const box = await (await page.$('#board')).boundingBox();
      return { x: box.x + box.width + 40, y: box.y + box.height / 2 };
    };
    await drag(await squarePoint('d8'), await offBoard());
    await drag(await spare('black', 'knight'), await squarePoint('e4'));
    await page.select('#editor-turn', 'b');
    await page.click('#castle-K');
    assert.equal(await text('editor-fen'), 'rnb1kbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNBQKBNR b Qkq - 0 1');
    assert.equal(await page.$eval('#editor-done', e => e.disabled), false);
    const wrong = [['king', 'a5', 'Each side needs exactly one king.'], ['pawn', 'a3', 'White has more than 16 pieces.']];
    for (const [role, square, problem] of wrong) {
      await drag(await spare('white', role), await squarePoint(square));
      assert.equal(await text('editor-problem'), problem);
      assert.equal(await page.$eval('#editor-done', e => e.disabled), true);
      await drag(await squarePoint(square), await offBoard());
    }
    await page.click('#editor-done');
    assert.equal(await evaluate(() => window.tarnwickPage.game.startFen),
                 'rnb1kbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNBQKBNR b Qkq - 0 1');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 60000 })
      .catch(async e => {
        t.diagnostic(JSON.stringify(await evaluate(() => [window.tarnwickPage.sent.slice(-6), window.tarnwickPage.log.slice(-3),
          window.tarnwickPage.state.analysing, window.tarnwickPage.state.lines.size, window.tarnwickPage.state.mode])));
        throw e;
      });
  });

  await t.test('play, analysis and review in windows from a phone to a desktop: the board at least 60% of the shorter side', async () => {
    const sizes = [[1280, 900], [768, 1024], [820, 1180], [390, 844], [844, 390]];
    const seen = [];
    const measure = async (name, w, h) => {
      await evaluate(() => {
        window.scrollTo(0, 0);
        for (const id of ['panel', 'panel-rest', 'analyse-panel', 'play-panel'])
          document.getElementById(id).scrollTop = 0;
      });
      await wait(300);
      const l = await evaluate(() => {
        const box = id => document.getElementById(id).getBoundingClientRect().toJSON();
        return { board: box('board'), lines: box('lines-box'), scrollWidth: document.documentElement.scrollWidth,
                 clientWidth: document.documentElement.clientWidth };
      });
      const file = `${name}-${w}x${h}.png`;
      await page.screenshot({ path: path.join(out, file) });
      const size = Math.round(l.board.width);
      seen.push(`${file}: board ${size}x${Math.round(l.board.height)} px, ${Math.round(100 * size / Math.min(w, h))}% of ${Math.min(w, h)}`);
      assert.ok(size >= 0.6 * Math.min(w, h), `${file}: board ${size} px`);
      assert.ok(l.board.top >= 0 && l.board.bottom <= h + 1 && l.board.right <= w + 1, `${file}: the board in view ${JSON.stringify(l.board)}`);
      assert.ok(l.scrollWidth <= l.clientWidth, `${file}: nothing wider than the window`);
      if (name !== 'play')
        assert.ok(l.lines.top < h && l.lines.bottom > 0, `${file}: the engine's lines in view ${JSON.stringify(l.lines)}`);
    };
    for (const [w, h] of sizes) {
      await page.setViewport({ width: w, height: h });
      await wait(300);
      await page.click('#mode-play');
      await endGame();
      await page.select('#control', 'clock:180:2');
      await press('#new-game');
      await clickMove('e2', 'e4');
      await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 60000 });
      await measure('play', w, h);
      await press('#resign');
      await page.click('#mode-analyse');
      await loadPgn(shilling);
      await review(100);
      await press('#moves button[data-ply="9"]');
      await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
      await measure('review', w, h);
      await setFen('r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4');
      await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length >= 2 &&
        Number(document.querySelector('#lines tbody tr td').textContent.split('/')[0]) >= 8, { timeout: 60000 });
      await measure('analysis', w, h);
    }
    fs.writeFileSync(path.join(out, 'board-sizes.txt'), seen.join('\n') + '\n');
    for (const line of seen)
      t.diagnostic(line);
    await page.setViewport({ width: 1200, height: 760 });
  });

  await t.test('no error on the page', () => {
    assert.deepEqual(problems, []);
  });
});
