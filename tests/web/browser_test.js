// The page in a real browser: headless Chromium driven by puppeteer-core
// against tools/serve-web, used as a player would: the first visit on a
// throttled line (the download's progress, the board waiting for the
// engine), the second from the browser's storage and cache (the server asked
// for the page and the manifest only), a game on a clock played
// to its end, Chess960, a PGN loaded and stepped through with the keys,
// a malformed one, PGN and FEN out, the evaluation bar, an analysis line
// played out, the whole game analysed into a graph, the layout at
// 1280x900 and on a phone. Screenshots go to TARNWICK_WEB_OUT (default
// build/web-test). Run by tools/web-tests; CHROMIUM names the browser
// (default: chromium on PATH), TARNWICK_NATIVE the native program.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { test } = require('node:test');
const { ask: askPage, boardHelpers, launch, serve, visit } = require('./browser');

const root = path.join(__dirname, '..', '..');
const out = path.resolve(process.env.TARNWICK_WEB_OUT || path.join(root, 'build', 'web-test'));
const build = path.dirname(require('./engine').script);
const native = process.env.TARNWICK_NATIVE;

// The Opera game (Morphy, Paris 1858), with a comment and a side line that
// the reader skips.
const opera = fs.readFileSync(path.join(__dirname, 'opera.pgn'), 'utf8');

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, res => {
      const chunks = [];
      res.on('data', c => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

const wait = ms => new Promise(r => setTimeout(r, ms));

test('the page in Chromium, as a player uses it', async t => {
  fs.mkdirSync(out, { recursive: true });
  const { server, url, requests } = await serve(build);
  const { browser, close } = await launch();
  const problems = [];
  t.after(async () => {
    await close();
    server.kill();
  });
  const { Chess } = await import('chessops/chess');
  const { parseFen, makeBoardFen, makeFen } = await import('chessops/fen');
  const { parseSan } = await import('chessops/san');
  const { parseUci, makeSquare } = await import('chessops/util');
  const { chess960Fen } = await import('../../web/chess960.js');

  let page = null;
  const watch = p => {
    p.on('pageerror', error => problems.push('page error: ' + error.message + ' ' + error.stack));
    p.on('console', message => message.type() === 'error' && problems.push('console: ' + message.text()));
  };
  const ask = (command, pattern, timeout) => askPage(page, command, pattern, timeout);
  const evaluate = (fn, ...args) => page.evaluate(fn, ...args);
  const record = () => evaluate(() => {
    const g = window.tarnwickPage.game;
    return { moves: g.moves.map(m => ({ uci: m.uci, san: m.san })), ply: g.ply, startFen: g.startFen,
             chess960: g.chess960, placement: window.tarnwickPage.board.getFen(),
             orientation: window.tarnwickPage.board.state.orientation };
  });
  const text = id => page.$eval('#' + id, e => e.textContent);
  // A game in progress ends (the player resigns) before a new one or the
  // analysis board, which the page refuses while a game is on.
  const endGame = async () => {
    if (await page.$eval('#resign', e => !e.disabled))
      await page.click('#resign');
  };
  const idle = () => page.waitForFunction(() => !window.tarnwickPage.control.searching, { timeout: 30000 });
  // A screenshot of the page as it first meets the eye: scrolled to the
  // top, the panel too.
  const shot = async name => {
    await evaluate(() => {
      window.scrollTo(0, 0);
      document.getElementById('panel').scrollTop = 0;
    });
    await wait(300);
    await page.screenshot({ path: path.join(out, name) });
    t.diagnostic(`screenshot ${path.join(out, name)}`);
  };

  // A move by clicks on the board, as a player makes it (on the page of
  // the moment: a reload opens a new one).
  const clickMove = (from, to) => boardHelpers(page).clickMove(from, to);
  const enterFen = fen => boardHelpers(page).enterFen(fen);
  // The position the page shows, read with the rules library.
  const positionOf = fen => Chess.fromSetup(parseFen(fen).unwrap()).unwrap();
  const shownFen = () => page.$eval('#fen', e => e.value);
  // A legal move for the side to move that is no king's move (so no
  // castling) and no promotion, from the page's position.
  async function someMove() {
    const pos = positionOf(await shownFen());
    for (const [from, dests] of pos.allDests())
      for (const to of dests) {
        const piece = pos.board.get(from);
        if (piece.role !== 'king' && !(piece.role === 'pawn' && (to >> 3 === 7 || to >> 3 === 0)))
          return [makeSquare(from), makeSquare(to)];
      }
    throw new Error('no move');
  }
  // The moves of the page's game, replayed from its start: legal each.
  function replay(start, moves) {
    const pos = positionOf(start);
    for (const m of moves) {
      const move = parseSan(pos, m.san);
      assert.ok(move, `${m.san} is no legal move in ${makeFen(pos.toSetup())}`);
      pos.play(move);
    }
    return pos;
  }

  await t.test('the server sends the engine compressed, with the headers a host needs', async () => {
    const raw = fs.readFileSync(path.join(build, 'tarnwick.wasm'));
    const cases = [
      ['gzip, deflate, br, zstd', 'br', b => zlib.brotliDecompressSync(b)],
      ['gzip', 'gzip', b => zlib.gunzipSync(b)],
      ['identity', undefined, b => b],
    ];
    for (const [accept, encoding, decode] of cases) {
      const res = await get(url + 'engine/tarnwick.wasm', { 'Accept-Encoding': accept });
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-encoding'], encoding, accept);
      assert.equal(res.headers['content-type'], 'application/wasm');
      assert.equal(res.headers['cross-origin-opener-policy'], 'same-origin');
      assert.equal(res.headers['cross-origin-embedder-policy'], 'require-corp');
      assert.match(res.headers.vary, /Accept-Encoding/);
      assert.equal(Number(res.headers['content-length']), res.body.length);
      assert.ok(decode(res.body).equals(raw), `${accept}: the body is the engine`);
      t.diagnostic(`tarnwick.wasm with Accept-Encoding "${accept}": ${res.body.length} bytes`);
      const again = await get(url + 'engine/tarnwick.wasm', { 'Accept-Encoding': accept, 'If-None-Match': res.headers.etag });
      assert.equal(again.status, 304);
    }
    const manifest = JSON.parse((await get(url + 'engine/tarnwick.build.json', {})).body);
    assert.equal(manifest.wasm.size, raw.length);
    const hashed = await get(`${url}engine/tarnwick.wasm?v=${manifest.wasm.sha256}`, { 'Accept-Encoding': 'br' });
    assert.match(hashed.headers['cache-control'], /immutable/);
  });

  let firstVisit = null;
  await t.test('a first visit at 20 Mbit/s shows the download\'s progress; the board waits for the engine', async () => {
    const visitOne = await visit(browser, url, {
      mbit: 20,
      onProgress: p => p.evaluate(() => ({
        value: document.getElementById('load-progress').value,
        max: document.getElementById('load-progress').max,
        shown: !document.getElementById('load-progress').hidden &&
               document.getElementById('load-progress').getBoundingClientRect().width > 0,
        status: document.getElementById('status').textContent,
        state: document.getElementById('game-state').textContent,
        movable: window.tarnwickPage.board ? window.tarnwickPage.board.state.movable.color || null : null,
        cover: !document.getElementById('board-cover').hidden,
      })),
    });
    firstVisit = visitOne;
    const during = visitOne.samples.filter(s => s.status.startsWith('Downloading'));
    t.diagnostic(`first visit: ${visitOne.bytes} bytes over the network, ready after ${visitOne.ms} ms; ` +
                 `progress seen: ${during.map(s => Math.round(100 * s.value / s.max) + '%').join(' ')}`);
    assert.ok(during.some(s => s.shown && s.value > 0 && s.value < s.max), 'the bar seen part-way');
    // The megabytes said are those over the network: the Brotli file's.
    const m = /^Downloading the engine: ([\d.]+) of ([\d.]+) MB \(47\.\d MB unpacked\)$/.exec(during[during.length - 1].status);
    assert.ok(m, during[during.length - 1].status);
    const brotli = (await get(url + 'engine/tarnwick.wasm', { 'Accept-Encoding': 'br' })).body.length;
    assert.equal(m[2], (brotli / 1e6).toFixed(1));
    assert.ok(Number(m[1]) <= Number(m[2]));
    const values = during.map(s => s.value);
    assert.deepEqual(values, [...values].sort((a, b) => a - b), 'the bar only grows');
    for (const s of visitOne.samples.filter(x => x.status !== 'Ready')) {
      assert.equal(s.movable, null, 'no piece movable before the engine is ready');
      assert.doesNotMatch(s.state, /Your move/);
      assert.ok(s.cover, 'the board says it is loading');
    }
    assert.ok(visitOne.urls.some(u => /tarnwick(-relaxed)?\.wasm/.test(u)));
    assert.ok(visitOne.bytes < 8e6, `${visitOne.bytes} bytes: the engine came compressed`);
    await visitOne.page.close();
  });

  // The answers of the server from the second visit on.
  let fromSecond = 0;
  const servedSince = () => requests.slice(fromSecond).map(r => `${r.url} ${r.status}`);
  await t.test('a second visit takes the engine from the browser\'s storage and its scripts from the cache: ' +
               'the server asked for the page and the manifest only', async () => {
    fromSecond = requests.length;
    const second = await visit(browser, url, { mbit: 20 });
    t.diagnostic(`second visit: ${second.bytes} bytes over the network, ready after ${second.ms} ms; ` +
                 `requests: ${second.urls.filter(u => u.startsWith(url)).map(u => u.replace(url, '/')).join(' ')}; ` +
                 `reaching the server: ${servedSince().join(', ')}`);
    page = second.page;
    watch(page);
    assert.deepEqual(second.urls.filter(u => /\.wasm/.test(u)), []);
    await browser.defaultBrowserContext().overridePermissions(new URL(url).origin, [
      'clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    assert.equal(await evaluate(() => window.tarnwickPage.load.from), 'storage');
    assert.ok(second.bytes < 400000, `${second.bytes} bytes`);
    assert.ok(firstVisit.bytes > 10 * second.bytes);
    assert.equal(await evaluate(() => window.crossOriginIsolated), true);
    await second.cdp.send('Network.emulateNetworkConditions',
                          { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    // The bundles, tarnwick.js and each engine thread's tarnwick.worker.js
    // (with tarnwick.js again) asked for by their hashes, so kept.
    assert.deepEqual(servedSince(), ['/ 304', '/engine/tarnwick.build.json 304']);
  });

  await t.test('Threads starts at the cores less one; Threads and Hash reach the engine', async () => {
    const cores = await evaluate(() => navigator.hardwareConcurrency);
    assert.equal(await page.$eval('#threads', e => e.value), String(Math.max(1, Math.min(cores - 1, 32))));
    // The rest of the test on two threads and 32 MB, as on a small machine.
    await page.select('#threads', '2');
    await page.select('#hash', '32');
    await page.select('#control', 'move:250');
    await page.click('#new-game');
    await clickMove('e2', 'e4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
    await idle();
    const sent = await evaluate(() => window.tarnwickPage.sent);
    assert.ok(sent.includes('setoption name Threads value 2'), sent.join('\n'));
    assert.ok(sent.includes('setoption name Hash value 32'));
    assert.ok(sent.includes('go movetime 250'));
    replay((await record()).startFen, (await record()).moves);
    // Nor did the engine's threads, started for the game, ask the server for a script.
    assert.deepEqual(servedSince().filter(r => /\.js[? ]/.test(r)), []);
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

  await t.test('a game on a clock: the engine moves on wtime/btime/winc/binc, the fallen flag ends it', async () => {
    await page.select('#side', 'white');
    await page.select('#control', 'custom');
    await page.$eval('#custom-minutes', e => { e.value = '0.1'; });
    await page.$eval('#custom-increment', e => { e.value = '1'; });
    await page.select('#variant', 'standard');
    await endGame();
    await page.click('#new-game');
    assert.equal(await page.$eval('#clock-bottom .clock-time', e => e.textContent), '0:06.0');
    assert.match(await page.$eval('#clock-bottom .clock-name', e => e.textContent), /White: you/);
    for (let i = 0; i < 3; ++i) {
      const [from, to] = await someMove();
      await clickMove(from, to);
      await page.waitForFunction(n => window.tarnwickPage.game.length === n, { timeout: 30000 }, 2 * i + 2);
      await idle();
      if (i === 1)
        await shot('play-1280x900.png');
    }
    const sent = await evaluate(() => window.tarnwickPage.sent);
    const goes = sent.filter(s => s.startsWith('go '));
    assert.match(goes[goes.length - 1], /^go wtime \d+ btime \d+ winc 1000 binc 1000$/);
    // Black's time went down while the engine thought, and gained a second a move.
    const blackLeft = Number(/btime (\d+)/.exec(goes[goes.length - 1])[1]);
    assert.ok(blackLeft < 8000 && blackLeft > 2000, goes[goes.length - 1]);
    // The player stops moving: White's flag falls within the 6 s.
    await page.waitForFunction(() => /time is up/.test(document.getElementById('game-state').textContent),
                               { timeout: 20000 });
    assert.equal(await text('game-state'), "White's time is up: Black wins");
    assert.equal(await page.$eval('#clock-bottom .clock-time', e => e.textContent), '0:00.0');
    assert.equal(await evaluate(() => window.tarnwickPage.board.state.movable.color || null), null);
    const moves = (await record()).moves.length;
    await wait(1500);
    assert.equal((await record()).moves.length, moves, 'no move after the flag');
    // The game's PGN: today's date, the result and why.
    await page.click('#pgn-copy');
    await page.waitForFunction(() => /copied/.test(document.getElementById('pgn-message').textContent));
    const pgn = await evaluate(() => navigator.clipboard.readText());
    const today = await evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`;
    });
    assert.match(pgn, new RegExp(`\\[Date "${today.replace(/\./g, '\\.')}"\\]`));
    assert.match(pgn, /\[Result "0-1"\]/);
    assert.match(pgn, /\[White "Player"\]/);
    assert.match(pgn, /\[TimeControl "6\+1"\]/);
    assert.match(pgn, /\[Termination "White's time is up: Black wins"\]/);
    assert.match(pgn, /^1\. \S+ \S+ 2\. \S+ \S+ 3\. \S+ \S+ 0-1$/m);
    t.diagnostic('clock game: ' + pgn.split('\n').slice(-2).join(' '));
  });

  await t.test('playing Black: the board turns and the engine opens; its reply to a move is legal', async () => {
    await page.select('#control', 'move:250');
    await page.select('#side', 'black');
    await page.click('#new-game');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 1, { timeout: 30000 });
    await idle();
    assert.equal((await record()).orientation, 'black');
    await clickMove('a7', 'a6');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 3, { timeout: 30000 });
    await idle();
    const r = await record();
    assert.equal(r.moves[1].uci, 'a7a6');
    replay(r.startFen, r.moves);
    await page.select('#side', 'white');
  });

  await t.test('a Chess960 game in Play mode from a numbered start position', async () => {
    await page.select('#variant', 'chess960');
    await page.$eval('#chess960-number', e => { e.value = '0'; });
    await page.click('#chess960-random');
    const number = Number(await page.$eval('#chess960-number', e => e.value));
    assert.ok(number >= 0 && number < 960);
    await page.$eval('#chess960-number', e => { e.value = '87'; });
    await endGame();
    await page.click('#new-game');
    let r = await record();
    assert.equal(r.chess960, true);
    assert.equal(r.startFen, makeFen(positionOf(chess960Fen(87)).toSetup()));
    assert.equal(r.placement.split('/')[7], chess960Fen(87).split(' ')[0].split('/')[7]);
    for (let i = 0; i < 3; ++i) {
      const [from, to] = await someMove();
      await clickMove(from, to);
      await page.waitForFunction(n => window.tarnwickPage.game.length === n, { timeout: 30000 }, 2 * i + 2);
      await idle();
    }
    r = await record();
    replay(r.startFen, r.moves);
    const sent = await evaluate(() => window.tarnwickPage.sent);
    assert.ok(sent.includes('setoption name UCI_Chess960 value true'));
    assert.ok(sent.some(s => s.startsWith('position fen ' + r.startFen)));
    t.diagnostic(`Chess960 no. 87: ${r.moves.map(m => m.san).join(' ')}`);
  });

  await t.test('Chess960 castling by moving the king onto its rook, and analysis in Chess960', async () => {
    await endGame();
    await page.click('#mode-analyse');
    await enterFen('1r4kr/pp4pp/8/8/8/8/PP4PP/1R4KR w KQkq - 0 1');
    await page.waitForFunction(() => window.tarnwickPage.game.chess960 === true);
    await clickMove('g1', 'h1');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 1);
    const r = await record();
    assert.equal(r.moves[0].san, 'O-O');
    assert.equal(r.moves[0].uci, 'g1h1');
    assert.equal(r.placement.split('/')[7], '1R3RK1');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0 &&
      Number(document.querySelector('#lines tbody tr td').textContent.split('/')[0]) >= 6, { timeout: 60000 });
    const pv = await page.$eval('#lines tbody tr td.pv', e => e.textContent);
    const pos = positionOf(await shownFen());
    for (const san of pv.replace(/^best /, '').split(' ').filter(w => !/^\d+\.(\.\.)?$/.test(w))) {
      const move = parseSan(pos, san);
      assert.ok(move, `${san} in ${pv}`);
      pos.play(move);
    }
    await page.select('#variant', 'standard');
  });

  const sansOf = pgn => {
    const pos = Chess.default();
    const placements = [makeBoardFen(pos.board)];
    for (const san of pgn.split('\n\n')[1].replace(/\{[^}]*\}|\([^)]*\)/g, '').split(/\s+/)
      .filter(w => w && !/^\d+\.|^1-0$/.test(w))) {
      pos.play(parseSan(pos, san));
      placements.push(makeBoardFen(pos.board));
    }
    return placements;
  };

  await t.test('review: a pasted PGN is stepped through with the keys, the buttons and a click', async () => {
    const placements = sansOf(opera);
    await page.$eval('#pgn', (e, v) => { e.value = v; }, opera);
    await page.click('#pgn-load');
    assert.match(await text('pgn-message'), /^Loaded Paul Morphy – Duke Karl \/ Count Isouard, 17 moves \(33 plies\), 1-0/);
    assert.equal((await record()).ply, 0);
    const placement = async () => (await record()).placement;
    assert.equal(await placement(), placements[0]);
    for (let i = 1; i <= 6; ++i) {
      await page.keyboard.press('ArrowRight');
      assert.equal(await placement(), placements[i], `after ${i} presses of →`);
    }
    await page.keyboard.press('ArrowLeft');
    assert.equal(await placement(), placements[5]);
    await page.keyboard.press('End');
    assert.equal(await placement(), placements[33]);
    assert.equal(await text('analysis-summary'), 'Checkmate: White wins');
    await page.keyboard.press('ArrowRight');
    assert.equal((await record()).ply, 33);
    await page.keyboard.press('Home');
    assert.equal(await placement(), placements[0]);
    await page.keyboard.press('ArrowLeft');
    assert.equal((await record()).ply, 0);
    const buttons = [['nav-last', 33], ['nav-back', 32], ['nav-back', 31], ['nav-first', 0], ['nav-forward', 1]];
    for (const [id, ply] of buttons) {
      await page.click('#' + id);
      assert.equal((await record()).ply, ply, id);
      assert.equal(await placement(), placements[ply], id);
    }
    // A click on 11. Bxb5+ (the 21st move) goes there and marks it.
    await page.click('#moves button[data-ply="21"]');
    assert.equal(await placement(), placements[21]);
    assert.equal(await page.$eval('#moves .current', e => e.textContent), 'Bxb5+');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
    await shot('review-1280x900.png');
  });

  await t.test('a PGN from a file loads too; a different move from an earlier position starts a side line', async () => {
    const file = path.join(out, 'opera.pgn');
    fs.writeFileSync(file, opera.replace('Paris FRA', 'Paris, the opera house'));
    await (await page.$('#pgn-file')).uploadFile(file);
    await page.waitForFunction(() => /Loaded/.test(document.getElementById('pgn-message').textContent));
    assert.equal((await record()).moves.length, 33);
    for (let i = 0; i < 4; ++i)
      await page.keyboard.press('ArrowRight');
    await clickMove('f1', 'c4');
    const r = await record();
    assert.deepEqual(r.moves.map(m => m.san), ['e4', 'e5', 'Nf3', 'd6', 'Bc4']);
    assert.equal(await evaluate(() => window.tarnwickPage.game.mainline().length), 34, 'the game is whole');
    assert.equal(await page.$eval('#moves .current', e => e.classList.contains('side') && e.textContent), 'Bc4');
  });

  await t.test('a malformed PGN is answered clearly, and the game stays', async () => {
    const before = await record();
    const cases = [
      ['1. e4 e5 2. Nf9 Nc6 3. Bb5', /^The PGN does not parse: “Nf9” \(after 2\.\) is no move/],
      ['1. e4 e5 2. Ke3', /^The PGN does not parse: move 2\. Ke3 is not a legal move/],
      ['', /empty/],
    ];
    for (const [pgn, message] of cases) {
      await page.$eval('#pgn', (e, v) => { e.value = v; }, pgn);
      await page.click('#pgn-load');
      assert.match(await text('pgn-message'), message);
      assert.equal(await page.$eval('#pgn-message', e => e.classList.contains('error')), true);
      assert.deepEqual((await record()).moves, before.moves);
    }
  });

  await t.test('PGN out by download, with the result; FEN out in full and in', async () => {
    await page.$eval('#pgn', (e, v) => { e.value = v; }, opera);
    await page.click('#pgn-load');
    const downloads = path.join(out, 'downloads');
    fs.rmSync(downloads, { recursive: true, force: true });
    fs.mkdirSync(downloads, { recursive: true });
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#pgn-download');
    let files = [];
    for (let i = 0; i < 50 && !files.length; ++i) {
      await wait(100);
      files = fs.readdirSync(downloads).filter(f => f.endsWith('.pgn'));
    }
    assert.equal(files.length, 1);
    const pgn = fs.readFileSync(path.join(downloads, files[0]), 'utf8');
    assert.match(files[0], /^Paul_Morphy-Duke_Karl_Count_Isouard-\d{4}-\d\d-\d\d\.pgn$/);
    assert.match(pgn, /\[Result "1-0"\]/);
    assert.match(pgn, /\[Date "1858\.\?\?\.\?\?"\]/);
    assert.match(pgn, /17\. Rd8# 1-0\n$/);
    assert.deepEqual(sansOf(pgn), sansOf(opera));
    // FEN: all six fields, none of it out of sight.
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    const fen = await shownFen();
    const expected = Chess.default();
    for (const san of opera.split('\n\n')[1].replace(/\{[^}]*\}|\([^)]*\)/g, '').split(/\s+/)
      .filter(w => w && !/^\d+\.|^1-0$/.test(w)).slice(0, 32))
      expected.play(parseSan(expected, san));
    assert.equal(fen, makeFen(expected.toSetup()));
    assert.equal(fen.split(' ').length, 6);
    assert.equal(await page.$eval('#fen', e => e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight), true);
    await page.click('#fen-copy');
    await page.waitForFunction(() => /FEN copied/.test(document.getElementById('pgn-message').textContent));
    assert.equal(await evaluate(() => navigator.clipboard.readText()), fen);
    const bad = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - zero';
    await enterFen(bad);
    assert.match(await text('pgn-message'), /That FEN does not parse/);
    assert.equal((await record()).moves.length, 33);
  });

  const barShare = () => page.$eval('#eval-bar', e => Number(e.dataset.share));
  const barLabel = () => page.$eval('#eval-bar .eval-label', e => e.textContent);
  const setFen = enterFen;

  await t.test('the evaluation bar moves with the analysis, from White\'s side, mate as mate', async () => {
    const cases = [
      // fen, the bar's share for White, the label
      ['4k3/8/8/8/8/8/3QQ3/4K3 b - - 0 1', s => s > 0.9, /^\+\d+\.\d\d$|^#\d+$/],
      ['4k3/3qq3/8/8/8/8/8/4K3 w - - 0 1', s => s < 0.1, /^-\d+\.\d\d$|^#-\d+$/],
      ['6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', s => s === 1, /^#1$/],
      ['r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1', s => s === 0, /^#-1$/],
    ];
    for (const [fen, share, label] of cases) {
      await setFen(fen);
      const first = await barShare();
      await page.waitForFunction((l) => new RegExp(l).test(document.querySelector('#eval-bar .eval-label').textContent),
                                 { timeout: 30000 }, label.source);
      await page.waitForFunction(() => Number(document.querySelector('#lines tbody tr td').textContent) >= 8 ||
        Number(document.querySelector('#lines tbody tr td').textContent.split('/')[0]) >= 8, { timeout: 30000 });
      const s = await barShare();
      assert.ok(share(s), `${fen}: bar at ${s}, label ${await barLabel()}`);
      t.diagnostic(`${fen}: bar ${first} when set, ${s} with the analysis (${await barLabel()})`);
    }
  });

  await t.test('analysis: three lines in SAN, score and WDL, the best marked; a click on a line plays it out', async () => {
    await setFen('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
    await page.select('#multipv', '3');
    if (!(await page.$eval('#wdl', e => e.checked)))
      await page.click('#wdl');
    await page.waitForFunction(() => {
      const trs = [...document.querySelectorAll('#lines tbody tr')];
      return trs.length === 3 && trs.every(tr => Number(tr.cells[0].textContent.split('/')[0]) >= 10);
    }, { timeout: 120000, polling: 100 });
    const rows = await page.$$eval('#lines tbody tr', trs => trs.map(tr => ({
      best: tr.classList.contains('best'),
      score: tr.cells[1].textContent,
      wdl: tr.cells[2].textContent,
      pv: tr.cells[3].textContent.replace(/^best /, ''),
    })));
    assert.deepEqual(rows.map(r => r.best), [true, false, false]);
    for (const row of rows) {
      assert.match(row.score, /^([+-]?\d+\.\d\d|#-?\d+)( [≥≤])?$/);
      assert.match(row.wdl, /^\d+\.\d% \/ \d+\.\d% \/ \d+\.\d%$/);
    }
    assert.equal(new Set(rows.map(r => r.pv.split(' ').slice(0, 2).join(' '))).size, 3, 'three different lines');
    const arrows = await evaluate(() => window.tarnwickPage.board.state.drawable.autoShapes.map(s => s.brush));
    assert.deepEqual(arrows.sort(), ['best', 'other', 'other']);
    await shot('analyse-1280x900.png');
    t.diagnostic(`analysis: ${JSON.stringify(rows)}`);
    // The second line, clicked, gives its first move on the board (the
    // analysis stopped first, so that the line stays as read); the game
    // keeps the rest of its moves.
    await page.click('#analyse-toggle');
    await idle();
    await wait(200);
    const rowPv = await page.$eval('#lines tbody tr:nth-child(2) td.pv', e => e.textContent);
    await page.click('#lines tbody tr:nth-child(2) td.pv');
    const r = await record();
    const sans = rowPv.split(' ').filter(w => !/^\d+\.(\.\.)?$/.test(w));
    assert.deepEqual(r.moves.map(m => m.san), sans.slice(0, 1));
    assert.equal(r.ply, 1);
    assert.equal(r.placement, makeBoardFen(replay(r.startFen, r.moves).board));
  });

  await t.test('two threads search without error', async () => {
    const workers = () => evaluate(() => window.tarnwickPage.engine.PThread.runningWorkers.length);
    await page.select('#threads', '1');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
    const before = await workers();
    await page.select('#threads', '2');
    await page.waitForFunction(() => [...document.querySelectorAll('#lines tbody tr')].length > 0 &&
      Number(document.querySelector('#lines tbody tr td').textContent.split('/')[0]) >= 8, { timeout: 60000 });
    assert.equal(await workers(), before + 1);
    t.diagnostic(`threads: ${before} running workers with one search thread, ${before + 1} with two`);
  });

  await t.test('the whole game analysed: progress, then a graph whose click goes to the move', async () => {
    await page.$eval('#pgn', (e, v) => { e.value = v; }, opera);
    await page.click('#pgn-load');
    // The game on the board is the one just loaded before its analysis starts
    // (33 plies, 34 positions), whatever the previous search still prints.
    await page.waitForFunction(() => window.tarnwickPage.game.mainline().length === 34, { timeout: 30000 });
    await page.select('#game-movetime', '100');
    await page.click('#game-analysis');
    await page.waitForFunction(() => {
      const p = document.getElementById('game-analysis-progress');
      return p.value > 3 && p.value < p.max;
    }, { timeout: 30000, polling: 50 });
    assert.match(await text('game-analysis-text'), /^Analysing position \d+ of 34$/);
    await page.waitForFunction(() => /^Analysed all 34/.test(document.getElementById('game-analysis-text').textContent),
                               { timeout: 120000 });
    assert.equal(await page.$eval('#graph', e => !e.hidden && e.getBoundingClientRect().height > 50), true);
    const evals = await evaluate(() => window.tarnwickPage.game.mainline().map(n => n.eval.score));
    assert.equal(evals.length, 34);
    assert.deepEqual(evals[33], { mate: 0, mated: 'black' });
    // White's queen sacrifice and mate: the graph ends all White. The last two
    // positions before the mate (Black to move after 16. Qb8+, then White
    // after 16... Nxb8) are mates that the shallowest search sees, however
    // loaded the machine, and they are scored from White's side whichever
    // side is to move; the positions before them need a deeper search than a
    // busy machine gives in 100 ms.
    assert.ok(evals.slice(31, 33).every(s => 'mate' in s && s.mate > 0), JSON.stringify(evals.slice(29)));
    // A click on the curve's point of the position after 10 moves.
    const box = await (await page.$('#graph')).boundingBox();
    const point = await page.$eval('#graph polygon.graph-white', (e, i) => {
      const [x] = e.getAttribute('points').split(' ')[i + 1].split(',').map(Number);
      return x / e.ownerSVGElement.viewBox.baseVal.width;
    }, 10);
    await page.mouse.click(box.x + box.width * point, box.y + box.height / 2);
    assert.equal((await record()).ply, 10);
    // The move the click lands on; the review may mark it (?!, ?) by what a
    // loaded machine's shallow search thought of it, which is not asked here.
    assert.equal(await page.$eval('#moves .current', e => e.textContent.replace(/[?!]+$/, '')), 'dxe5');
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length > 0, { timeout: 30000 });
    await shot('review-graph-1280x900.png');
  });

  await t.test('the page fits the window: the board scales, on a phone it fills the width', async () => {
    const layout = () => evaluate(() => {
      const box = id => document.getElementById(id).getBoundingClientRect().toJSON();
      return { board: box('board'), panel: box('panel'), bar: box('eval-bar'), width: innerWidth, height: innerHeight,
               scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth };
    });
    let l = await layout();
    assert.ok(l.board.width >= 600 && l.board.bottom <= l.height, JSON.stringify(l));
    assert.ok(l.panel.left >= l.board.right, 'the panel beside the board');
    await page.setViewport({ width: 390, height: 844 });
    await wait(300);
    l = await layout();
    // The whole width the page has (the window less a scroll bar).
    assert.ok(Math.abs(l.board.width - l.clientWidth) <= 1 && Math.abs(l.board.left) <= 1, JSON.stringify(l));
    assert.ok(l.clientWidth >= 370);
    assert.ok(l.panel.top >= l.board.bottom, 'the panel below the board');
    assert.ok(l.scrollWidth <= l.clientWidth, 'nothing wider than the phone');
    await shot('review-390x844.png');
    await page.click('#mode-analyse');
    await setFen('r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4');
    // The FEN in full there too, wrapped but not cut.
    assert.equal(await page.$eval('#fen', e => e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight), true);
    await page.waitForFunction(() => document.querySelectorAll('#lines tbody tr').length === 3 &&
      Number(document.querySelector('#lines tbody tr td').textContent.split('/')[0]) >= 8, { timeout: 60000 });
    await shot('analyse-390x844.png');
    await page.click('#mode-play');
    await page.select('#control', 'clock:180:2');
    await page.click('#new-game');
    await clickMove('e2', 'e4');
    await page.waitForFunction(() => window.tarnwickPage.game.length === 2, { timeout: 30000 });
    await idle();
    await shot('play-390x844.png');
    await page.setViewport({ width: 1280, height: 900 });
  });

  await t.test('the newest engine output is at the bottom, in view', async () => {
    await page.click('#mode-play');
    await idle();
    await ask('isready', /^readyok$/);
    await wait(200);
    const view = await page.$eval('#log', e => ({ last: e.textContent.split('\n').pop(), bottom:
      e.scrollTop + e.clientHeight >= e.scrollHeight - 2 }));
    assert.equal(view.last, 'readyok');
    assert.equal(view.bottom, true);
  });

  await t.test('no error on the page or from the engine', async () => {
    const engineErrors = await evaluate(() => window.tarnwickPage.errors);
    assert.deepEqual([...problems, ...engineErrors], []);
  });
});
