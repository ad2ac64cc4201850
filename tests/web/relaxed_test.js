// The page's choice of engine in Chromium: with relaxed SIMD it loads
// tarnwick-relaxed.wasm, whose whole bench counts the native program's
// nodes (every dot product of the network bit for bit), and so does the
// classical bench; in a browser that
// refuses relaxed SIMD (emulated: WebAssembly.validate says no to any module
// with the relaxed dot product, as such a browser does) it loads
// tarnwick.wasm and counts the same nodes.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { ask, launch, openPage, serve } = require('./browser');

const build = path.dirname(require('./engine').script);
const native = process.env.TARNWICK_NATIVE;
const nodes = text => Number(/Nodes searched\s*:\s*(\d+)/.exec(text)[1]);

// In a new document: WebAssembly.validate refuses the relaxed dot product
// (0xfd 0x93 0x02), as a browser without relaxed SIMD does.
function withoutRelaxedSimd() {
  const validate = WebAssembly.validate;
  WebAssembly.validate = bytes => {
    const b = new Uint8Array(bytes.buffer || bytes, bytes.byteOffset || 0, bytes.byteLength);
    for (let i = 0; i + 2 < b.length; ++i)
      if (b[i] === 0xfd && b[i + 1] === 0x93 && b[i + 2] === 0x02)
        return false;
    return validate(bytes);
  };
}

test('the page chooses the relaxed SIMD engine where it runs, the plain one elsewhere', {
  skip: !fs.existsSync(path.join(build, 'tarnwick-relaxed.wasm')) && 'the build has no tarnwick-relaxed.wasm',
}, async t => {
  const { server, url } = await serve(build);
  t.after(() => server.kill());
  const cases = [
    { name: 'a browser with relaxed SIMD', refuse: false, wasm: 'tarnwick-relaxed.wasm',
      simd: 'WebAssembly relaxed SIMD', benches: ['bench', 'bench 16 1 13 default depth classical'] },
    { name: 'a browser without it', refuse: true, wasm: 'tarnwick.wasm', simd: 'WebAssembly SIMD128',
      benches: ['bench 16 1 8'] },
  ];
  for (const c of cases)
    await t.test(c.name, async () => {
      const { browser, close } = await launch();
      try {
        const requests = [];
        const page = await openPage(browser, url, p => {
          p.on('request', r => requests.push(new URL(r.url()).pathname));
          if (c.refuse)
            p.evaluateOnNewDocument(withoutRelaxedSimd);
        });
        assert.deepEqual(requests.filter(u => u.endsWith('.wasm')).map(u => path.basename(u)), [c.wasm]);
        const info = (await ask(page, 'compiler', /^Built for/)).join('\n');
        assert.match(info, new RegExp(`network arithmetic: ${c.simd}\\)`));
        for (const bench of c.benches) {
          const lines = (await ask(page, bench, /^Nodes\/second/, 600000)).join('\n');
          t.diagnostic(`${c.wasm}, ${bench}: ${nodes(lines)} nodes, ${/Nodes\/second\s*:\s*\d+/.exec(lines)[0]}`);
          if (native) {
            const reference = nodes(spawnSync(native, bench.split(' '), { encoding: 'utf8' }).stderr);
            assert.equal(nodes(lines), reference, `${bench}: the native program's nodes`);
          }
        }
      } finally {
        await close();
      }
    });
});
