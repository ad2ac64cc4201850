// Headless Chromium against tools/serve-web, for the browser test and
// tools/web-speed: the browser found on PATH (or CHROMIUM), started with a
// fresh profile and without the network services a closed machine refuses.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const root = path.join(__dirname, '..', '..');

function findChromium() {
  if (process.env.CHROMIUM)
    return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name)))
        return path.join(dir, name);
  return null;
}

// tools/serve-web on a free port for the build folder; resolves with the
// server process, the page's address and `requests`, the list of answers
// the server has sent ({method, url, status}), filled as they go.
// `web` names a page folder to serve as it is instead of one made from web/.
function serve(build, { web = null } = {}) {
  const args = [path.join(root, 'tools', 'serve-web'), '--port', '0', '--build', build, '--log'];
  if (web)
    args.push('--web', web);
  const server = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const requests = [];
  let pending = '';
  return new Promise((resolve, reject) => {
    server.stdout.on('data', data => {
      pending += String(data);
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        const served = /^served (\S+) (".*") (\d+)$/.exec(line);
        if (served)
          requests.push({ method: served[1], url: JSON.parse(served[2]), status: Number(served[3]) });
        const m = /Serving (http:\S+)/.exec(line);
        if (m)
          resolve({ server, url: m[1], requests });
      }
    });
    server.on('exit', code => reject(new Error('tools/serve-web ended with ' + code)));
  });
}

// Resolves with {browser, close()}; close() also removes the profile.
// `flags` are more command-line flags for Chromium.
async function launch({ flags = [] } = {}) {
  const chromium = findChromium();
  if (!chromium)
    throw new Error('no chromium on PATH (set CHROMIUM)');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...flags];
  // Chromium refuses to start as root with its sandbox.
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, defaultViewport: null });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and waits until its engine is ready; watch(page), when
// given, is called before the page loads.
async function openPage(browser, url, watch) {
  const page = await browser.newPage();
  if (watch)
    watch(page);
  await page.setViewport({ width: 1200, height: 760 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready', { timeout: 60000 });
  return page;
}

// Posts a command to the page's engine and waits for the line matching
// `pattern` that follows; resolves with the lines written meanwhile. The
// lines are collected by a listener of their own, since the page keeps only
// its newest lines (a long bench outgrows them).
async function ask(page, command, pattern, timeout = 60000) {
  await page.evaluate(c => {
    const lines = [];
    window.tarnwickAsked = lines;
    window.tarnwickAskedStop = window.tarnwickPage.engine.listen(line => lines.push(line));
    window.tarnwickPage.engine.post(c);
  }, command);
  try {
    await page.waitForFunction(re => window.tarnwickAsked.some(l => new RegExp(re).test(l)),
                               { timeout, polling: 50 }, pattern.source);
    return await page.evaluate(() => window.tarnwickAsked);
  } finally {
    await page.evaluate(() => window.tarnwickAskedStop()).catch(() => {});
  }
}

// Loads the page in a new tab of `browser` and measures the visit through
// Chromium's DevTools protocol: the bytes that came over the network
// (compressed, as sent), the requests made, and the milliseconds from the
// start of navigation until the page says the engine is ready. `mbit`
// throttles the download to that many megabits per second, with `latency`
// ms of it for each request (20 by default; a latency alone leaves the
// throughput free); onProgress(page) is polled while loading when given.
async function visit(browser, url, { mbit = 0, latency = mbit ? 20 : 0, onProgress = null, timeout = 180000 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  if (mbit || latency) {
    const throughput = mbit ? mbit * 1e6 / 8 : -1;
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency, downloadThroughput: throughput, uploadThroughput: throughput,
    });
  }
  const requests = new Map();
  let bytes = 0;
  cdp.on('Network.requestWillBeSent', e => requests.set(e.requestId, e.request.url));
  cdp.on('Network.loadingFinished', e => { bytes += e.encodedDataLength; });
  const started = Date.now();
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  const samples = [];
  let ready = false;
  const poll = (async () => {
    while (!ready && onProgress) {
      samples.push(await onProgress(page).catch(() => null));
      await new Promise(r => setTimeout(r, 200));
    }
  })();
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready',
                             { timeout, polling: 50 });
  const ms = Date.now() - started;
  ready = true;
  await poll;
  return { page, cdp, bytes, ms, urls: [...requests.values()], samples: samples.filter(Boolean) };
}

module.exports = { ask, findChromium, launch, openPage, serve, visit };

// Moves by clicks on the board of `page` as a player makes them, the
// square's centre found as the board is turned.
function boardHelpers(page) {
  const orientation = () => page.evaluate(() => window.tarnwickPage.board.state.orientation);
  async function squarePoint(square) {
    const box = await (await page.$('#board')).boundingBox();
    let file = square.charCodeAt(0) - 97;
    let rank = Number(square[1]);
    if (await orientation() === 'black') {
      file = 7 - file;
      rank = 9 - rank;
    }
    return { x: box.x + (file + 0.5) * box.width / 8, y: box.y + (8 - rank + 0.5) * box.height / 8 };
  }
  // waitMovable: as a player waits until the board takes a move (false for
  // a premove while the engine thinks).
  async function clickMove(from, to, waitMovable = true) {
    if (waitMovable)
      await page.waitForFunction(() => !!window.tarnwickPage.board.state.movable.color &&
        window.tarnwickPage.board.state.movable.dests.size > 0, { timeout: 30000 });
    await page.$eval('#board', e => {
      const box = e.getBoundingClientRect();
      if (box.top < 0 || box.bottom > innerHeight)
        e.scrollIntoView({ block: 'center' });
    });
    for (const square of [from, to]) {
      const p = await squarePoint(square);
      await page.mouse.click(p.x, p.y);
    }
    await new Promise(r => setTimeout(r, 100));
  }
  // A FEN put into the box and entered, as a player pastes one: with the
  // box focused, which is what keeps the page from showing its own position
  // there (it does after every move and every ended search), then Enter.
  async function enterFen(fen) {
    await page.focus('#fen');
    await page.$eval('#fen', (e, v) => { e.value = v; }, fen);
    await page.keyboard.press('Enter');
  }
  return { clickMove, squarePoint, enterFen };
}

module.exports.boardHelpers = boardHelpers;
