// The page in a real browser: headless Chromium driven by puppeteer-core
// against tools/serve-web. The page loads cross-origin isolated, the engine
// answers, bench counts the native program's nodes, a move on the board gets
// a legal answer, the analysis shows its lines, and two threads search.
// Screenshots of both modes go to TARNWICK_WEB_OUT (default build/web-test).
// Run by tools/web-tests; CHROMIUM names the browser (default: chromium on
// PATH), TARNWICK_NATIVE the native program.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { ask: askPage, launch, openPage, serve } = require('./browser');

const root = path.join(__dirname, '..', '..');
const out = path.resolve(process.env.TARNWICK_WEB_OUT || path.join(root, 'build', 'web-test'));
const build = path.dirname(require('./engine').script);
const native = process.env.TARNWICK_NATIVE;

// Square centre on the board element, White at the bottom.
async function squarePoint(page, square) {
  const box = await (await page.$('#board')).boundingBox();
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]);
  return { x: box.x + (file + 0.5) * box.width / 8, y: box.y + (8 - rank + 0.5) * box.height / 8 };
}

test('the page plays and analyses in Chromium', async t => {
  fs.mkdirSync(out, { recursive: true });
  const { server, url } = await serve(build);
  const { browser, close } = await launch();
  const problems = [];
  t.after(async () => {
    await close();
    server.kill();
  });

  let page = null;
  const watch = p => {
    p.on('pageerror', error => problems.push('page error: ' + error.message));
    p.on('console', message => message.type() === 'error' && problems.push('console: ' + message.text()));
  };

  const ask = (command, pattern, timeout) => askPage(page, command, pattern, timeout);
  const game = () => page.evaluate(() => ({
    moves: window.tarnwickPage.game.moves,
    placement: window.tarnwickPage.board.getFen(),
  }));

  await t.test('the page loads cross-origin isolated and the engine answers uci and isready', async () => {
    page = await openPage(browser, url, watch);
    assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
    const uci = await ask('uci', /^uciok$/);
    assert.ok(uci.some(l => /^id name Tarnwick/.test(l)));
    await ask('isready', /^readyok$/);
  });

  await t.test('bench 16 1 8 counts the native program\'s nodes', { skip: !native && 'TARNWICK_NATIVE not set' },
               async () => {
    const lines = await ask('bench 16 1 8', /^Nodes\/second/, 300000);
    const web = Number(/Nodes searched\s*:\s*(\d+)/.exec(lines.join('\n'))[1]);
    const nativeRun = spawnSync(native, ['bench', '16', '1', '8'], { encoding: 'utf8' });
    const reference = Number(/Nodes searched\s*:\s*(\d+)/.exec(nativeRun.stderr)[1]);
    t.diagnostic(`bench 16 1 8: browser ${web} nodes, ${lines.find(l => /^Nodes\/second/.test(l))}; ` +
                 `native ${reference} nodes`);
    assert.equal(web, reference);
  });

  await t.test('a move made on the board gets a legal reply', async () => {
    await page.select('#movetime', '500');
    await page.click('#new-game');
    for (const square of ['e2', 'e4']) {
      const p = await squarePoint(page, square);
      await page.mouse.click(p.x, p.y);
    }
    await page.waitForFunction(() => window.tarnwickPage.game.moves.length === 2 &&
                               !window.tarnwickPage.control.searching, { timeout: 30000 });
    const { moves, placement } = await game();
    assert.equal(moves[0].uci, 'e2e4');
    // The reply is legal where it was played, and the board shows the
    // position after both moves.
    const { Chess } = await import('chessops/chess');
    const { parseUci } = await import('chessops/util');
    const { makeBoardFen } = await import('chessops/fen');
    const pos = Chess.default();
    for (const m of moves) {
      const move = parseUci(m.uci);
      assert.ok(pos.isLegal(move), `${m.uci} is no legal move`);
      pos.play(move);
    }
    assert.equal(placement, makeBoardFen(pos.board));
    const list = await page.$eval('#moves', e => e.textContent);
    assert.ok(list.includes('e4 ' + moves[1].san), list);
    await page.screenshot({ path: path.join(out, 'play.png') });
    t.diagnostic(`play: 1. e4 ${moves[1].san}; screenshot ${path.join(out, 'play.png')}`);
  });

  await t.test('playing Black: the board turns and the engine opens', async () => {
    await page.select('#side', 'black');
    await page.click('#new-game');
    await page.waitForFunction(() => window.tarnwickPage.game.moves.length === 1 &&
                               !window.tarnwickPage.control.searching, { timeout: 30000 });
    const { moves } = await game();
    const { Chess } = await import('chessops/chess');
    const { parseUci } = await import('chessops/util');
    assert.ok(Chess.default().isLegal(parseUci(moves[0].uci)), moves[0].uci);
    assert.equal(await page.evaluate(() => window.tarnwickPage.board.state.orientation), 'black');
    // Black's move, made on the turned board (a7 is at White's h2), is
    // answered too.
    const black = { from: 'a7', to: 'a6' };
    const mirror = sq => String.fromCharCode(201 - sq.charCodeAt(0)) + String(9 - Number(sq[1]));
    for (const square of [black.from, black.to]) {
      const p = await squarePoint(page, mirror(square));
      await page.mouse.click(p.x, p.y);
    }
    await page.waitForFunction(() => window.tarnwickPage.game.moves.length === 3 &&
                               !window.tarnwickPage.control.searching, { timeout: 30000 });
    assert.equal((await game()).moves[1].uci, 'a7a6');
    await page.select('#side', 'white');
    await page.click('#new-game');
  });

  // The rows of the analysis table as the page shows them.
  const rows = () => page.$$eval('#lines tbody tr', trs => trs.map(tr => ({
    depth: Number(tr.cells[0].textContent.split('/')[0]),
    score: tr.cells[1].textContent,
    wdl: tr.cells[2].textContent,
    pv: tr.cells[3].textContent,
  })));
  const deepRows = (count, depth) => page.waitForFunction((c, d) => {
    const trs = [...document.querySelectorAll('#lines tbody tr')];
    return trs.length === c && trs.every(tr => Number(tr.cells[0].textContent.split('/')[0]) >= d &&
                                              tr.cells[3].textContent.length > 0);
  }, { timeout: 120000, polling: 100 }, count, depth);

  await t.test('analysis shows depth 10 and more, three lines in SAN with score and WDL', async () => {
    await page.click('#mode-analyse');
    await page.select('#multipv', '3');
    await page.click('#wdl');
    await deepRows(3, 10);
    const lines = await rows();
    const { Chess } = await import('chessops/chess');
    const { parseSan } = await import('chessops/san');
    const { parseUci } = await import('chessops/util');
    const { moves } = await game();
    const rootPos = Chess.default();
    for (const m of moves)
      rootPos.play(parseUci(m.uci));
    for (const line of lines) {
      assert.match(line.score, /^([+-]?\d+\.\d\d|#-?\d+)( [≥≤])?$/);
      assert.match(line.wdl, /^\d+\.\d% \/ \d+\.\d% \/ \d+\.\d%$/);
      // Every word of the line is a move number or a legal move in SAN.
      const pos = rootPos.clone();
      const sans = line.pv.split(' ').filter(w => !/^\d+\.(\.\.)?$/.test(w));
      assert.ok(sans.length >= 2, line.pv);
      for (const san of sans) {
        const move = parseSan(pos, san);
        assert.ok(move, `${san} in "${line.pv}" is no legal move`);
        pos.play(move);
      }
    }
    assert.equal(new Set(lines.map(l => l.pv.split(' ').slice(0, 2).join(' '))).size, 3, 'three different lines');
    await page.screenshot({ path: path.join(out, 'analyse.png') });
    t.diagnostic(`analysis: ${JSON.stringify(lines)}; screenshot ${path.join(out, 'analyse.png')}`);
  });

  await t.test('two threads search without error', async () => {
    const workers = () => page.evaluate(() => window.tarnwickPage.engine.PThread.runningWorkers.length);
    const before = await workers();
    const analyses = await page.evaluate(() => window.tarnwickPage.game.analyses);
    await page.select('#threads', '2');
    // The analysis starts again on two threads and goes as deep as before.
    assert.equal(await page.evaluate(() => window.tarnwickPage.game.analyses), analyses + 1);
    await deepRows(3, 10);
    assert.equal(await workers(), before + 1);
    await page.click('#analyse-toggle');
    await page.waitForFunction(() => !window.tarnwickPage.control.searching, { timeout: 10000 });
    await ask('isready', /^readyok$/);
    t.diagnostic(`threads: ${before} running workers with one search thread, ${before + 1} with two`);
  });

  await t.test('no error on the page or from the engine', async () => {
    const engineErrors = await page.evaluate(() => window.tarnwickPage.errors);
    assert.deepEqual([...problems, ...engineErrors], []);
  });
});
