// tools/serve-web against requests that once ended it or misled a browser:
// bad paths, files that vanish, a wrong ?v=, one validator for three
// encodings, and compression that held every other request. The server runs
// on a small page and build folder made here; after the hostile requests a
// normal one must still be answered.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const zlib = require('node:zlib');

const serveWeb = path.join(__dirname, '..', '..', 'tools', 'serve-web');

function makeFixture() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-serve-'));
  const web = path.join(dir, 'web');
  const build = path.join(dir, 'build');
  fs.mkdirSync(web);
  fs.mkdirSync(build);
  fs.writeFileSync(path.join(web, 'index.html'), '<!doctype html><title>page</title>\n'.repeat(40));
  fs.writeFileSync(path.join(web, 'app.js'), 'console.log("one");\n'.repeat(100));
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'outside the page\n');
  fs.symlinkSync('loop.js', path.join(web, 'loop.js'));   // opening it fails with ELOOP
  const wasm = Buffer.alloc(200000, 7);
  wasm.write('\0asm');
  fs.writeFileSync(path.join(build, 'tarnwick.wasm'), wasm);
  return { dir, web, build, wasm };
}

function start(fixture) {
  const server = spawn(process.execPath, [serveWeb, '--port', '0', '--build', fixture.build, '--web', fixture.web],
                       { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stderr.on('data', d => { log += d; });
  return new Promise((resolve, reject) => {
    server.stdout.on('data', data => {
      const m = /Serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(data));
      if (m)
        resolve({ server, port: Number(m[1]), log: () => log });
    });
    server.on('exit', code => reject(new Error(`tools/serve-web ended with ${code}: ${log}`)));
  });
}

// A request with the target sent exactly as given (no client-side checks or
// normalising), over a fresh connection; resolves with status, headers and
// body, and records when the answer was complete.
function request(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const lines = [`GET ${target} HTTP/1.1`, 'Host: 127.0.0.1', 'Connection: close'];
    for (const [k, v] of Object.entries(headers))
      lines.push(`${k}: ${v}`);
    socket.write(lines.join('\r\n') + '\r\n\r\n', 'latin1');
    const chunks = [];
    socket.on('data', c => chunks.push(c));
    socket.on('error', reject);
    socket.on('close', () => {
      const raw = Buffer.concat(chunks);
      const split = raw.indexOf('\r\n\r\n');
      if (split < 0)
        return reject(new Error(`no answer to ${JSON.stringify(target)}`));
      const head = raw.subarray(0, split).toString('latin1').split('\r\n');
      const status = Number(head[0].split(' ')[1]);
      const h = {};
      for (const line of head.slice(1)) {
        const at = line.indexOf(':');
        h[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
      }
      resolve({ status, headers: h, body: raw.subarray(split + 4), at: process.hrtime.bigint() });
    });
  });
}

const decode = { br: b => zlib.brotliDecompressSync(b), gzip: b => zlib.gunzipSync(b), undefined: b => b };

test('tools/serve-web', async t => {
  const fixture = makeFixture();
  const { server, port, log } = await start(fixture);
  const alive = async () => {
    const res = await request(port, '/');
    assert.equal(res.status, 200, 'a normal request is still answered');
    assert.equal(res.body.toString(), fs.readFileSync(path.join(fixture.web, 'index.html'), 'utf8'));
  };
  try {
    await t.test('bad paths are answered 400 and the server goes on', async () => {
      const cases = [
        '/%00',
        '/index.html%00.js',
        '/engine/tarnwick.wasm%00',
        '/../secret.txt',
        '/%2e%2e/secret.txt',
        '/engine/..%2F..%2Fsecret.txt',
        '/%E0%A4%A',                 // broken escape
        '/a%5C..%5Csecret.txt',      // backslashes
        '/%0d%0aX-Injected:%201',    // a header in the path
        'index.html',                // no leading slash
      ];
      for (const target of cases) {
        const res = await request(port, target);
        assert.equal(res.status, 400, target);
        assert.equal(res.headers['x-injected'], undefined, target);
        assert.doesNotMatch(res.body.toString(), /outside the page/, target);
      }
      for (const target of ['/nothing.js', '/engine/other.wasm', '/engine/'])
        assert.equal((await request(port, target)).status, 404, target);
      await alive();
    });

    await t.test('an error while serving is answered 500 and the server goes on', async () => {
      const res = await request(port, '/loop.js');
      assert.equal(res.status, 500);
      assert.match(log(), /ELOOP/);
      await alive();
    });

    await t.test('a file removed, replaced or vanishing while served', async () => {
      const file = path.join(fixture.web, 'gone.js');
      fs.writeFileSync(file, 'first\n');
      const first = await request(port, '/gone.js');
      assert.equal(first.status, 200);
      fs.unlinkSync(file);
      assert.equal((await request(port, '/gone.js')).status, 404, 'a file removed after it was served once');
      fs.writeFileSync(file, 'second version\n');
      const second = await request(port, '/gone.js');
      assert.equal(second.status, 200);
      assert.equal(second.body.toString(), 'second version\n');
      assert.notEqual(second.headers.etag, first.headers.etag);
      // Requests racing a file that is removed and written again: each is
      // answered 404 or with one version whole, none ends the server.
      const versions = ['a'.repeat(5000), 'b'.repeat(300000)];
      const deadline = Date.now() + 4000;
      let round = 0;
      const writer = (async () => {
        while (Date.now() < deadline && round < 300) {
          try { fs.unlinkSync(file); } catch {}
          await new Promise(r => setTimeout(r, 1));
          // Written beside it and renamed, so that the file is always whole.
          fs.writeFileSync(file + '.new', versions[++round % 2]);
          fs.renameSync(file + '.new', file);
          await new Promise(r => setTimeout(r, 1));
        }
      })();
      const seen = { 200: 0, 404: 0 };
      while (Date.now() < deadline && round < 300) {
        const res = await request(port, '/gone.js');
        assert.ok(res.status === 200 || res.status === 404, `status ${res.status}`);
        if (res.status === 200)
          assert.ok(versions.includes(res.body.toString()), `a whole version (${res.body.length} bytes)`);
        seen[res.status]++;
      }
      await writer;
      t.diagnostic(`racing the file: ${seen[200]} answers 200, ${seen[404]} answers 404 in ${round} rewrites`);
      await alive();
    });

    await t.test('?v= makes a file immutable only when it is the file\'s own hash', async () => {
      const own = crypto.createHash('sha256').update(fixture.wasm).digest('hex');
      const other = crypto.createHash('sha256').update('another build').digest('hex');
      const cases = [
        [`/engine/tarnwick.wasm?v=${own}`, true],
        [`/engine/tarnwick.wasm?v=${other}`, false],
        [`/engine/tarnwick.wasm?v=${own.slice(0, 63)}`, false],
        [`/engine/tarnwick.wasm?v=${own}0`, false],
        [`/engine/tarnwick.wasm?x=1&v=${own}`, true],
        [`/engine/tarnwick.wasm?x=${own}`, false],
        ['/engine/tarnwick.wasm', false],
      ];
      for (const [target, immutable] of cases) {
        const res = await request(port, target, { 'Accept-Encoding': 'br' });
        assert.equal(res.status, 200, target);
        assert.ok(decode.br(res.body).equals(fixture.wasm), target);
        assert.equal(/immutable/.test(res.headers['cache-control']), immutable, target);
        if (!immutable)
          assert.equal(res.headers['cache-control'], 'no-cache', target);
      }
      await alive();
    });

    await t.test('each encoding has its own validator', async () => {
      const encodings = [['br', 'br'], ['gzip', 'gzip'], ['identity', undefined]];
      const etags = {};
      for (const [accept, encoding] of encodings) {
        const res = await request(port, '/app.js', { 'Accept-Encoding': accept });
        assert.equal(res.status, 200, accept);
        assert.equal(res.headers['content-encoding'], encoding, accept);
        assert.equal(decode[encoding](res.body).toString(), fs.readFileSync(path.join(fixture.web, 'app.js'), 'utf8'));
        etags[accept] = res.headers.etag;
      }
      assert.equal(new Set(Object.values(etags)).size, 3, JSON.stringify(etags));
      for (const [accept, encoding] of encodings)
        for (const [other] of encodings) {
          const res = await request(port, '/app.js', { 'Accept-Encoding': accept, 'If-None-Match': etags[other] });
          if (other === accept) {
            assert.equal(res.status, 304, `${accept} revalidated with its own ETag`);
            assert.equal(res.headers.etag, etags[accept]);
          } else {
            assert.equal(res.status, 200, `${accept} asked with the ETag of ${other}`);
            assert.equal(res.headers['content-encoding'], encoding);
          }
        }
      const weak = await request(port, '/app.js', { 'Accept-Encoding': 'gzip', 'If-None-Match': `"x", W/${etags.gzip}` });
      assert.equal(weak.status, 304, 'a list with a weak tag');
    });

    await t.test('compressing a large file holds no other request', async () => {
      // About a second of Brotli: text of sixteen letters.
      const big = crypto.randomBytes(4 << 20);
      for (let i = 0; i < big.length; ++i)
        big[i] = 97 + (big[i] & 15);
      fs.writeFileSync(path.join(fixture.web, 'big.js'), big);
      // Small requests one after another while the large one is pending:
      // none may wait for the compression.
      const began = process.hrtime.bigint();
      let done = false;
      const slow = request(port, '/big.js', { 'Accept-Encoding': 'br' }).finally(() => { done = true; });
      let longest = 0n;
      let quick = 0;
      while (!done) {
        const sent = process.hrtime.bigint();
        const res = await request(port, '/app.js');
        assert.equal(res.status, 200);
        if (res.at - sent > longest)
          longest = res.at - sent;
        ++quick;
        await new Promise(r => setTimeout(r, 20));
      }
      const large = await slow;
      assert.equal(large.status, 200);
      assert.ok(decode.br(large.body).equals(big));
      const whole = large.at - began;
      t.diagnostic(`compressed large file after ${Number(whole) / 1e6} ms; ${quick} small requests meanwhile, ` +
                   `the slowest answered in ${Number(longest) / 1e6} ms`);
      assert.ok(quick >= 3 && longest * 3n < whole, 'the small requests were answered while the large one was compressed');
    });

    await t.test('after all that, the server still answers', alive);
  } finally {
    server.kill();
    fs.rmSync(fixture.dir, { recursive: true, force: true });
  }
});
