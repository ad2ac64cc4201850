// tools/wasm-relaxed-dot on small modules written here byte by byte: it
// must turn each marked instruction (0xfd 0xaf 0x01) into the relaxed dot
// product (0xfd 0x93 0x02) and leave every other byte alone, also the same
// three bytes inside an immediate, and refuse a module it cannot decode or
// one with nothing to change.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const tool = path.join(__dirname, '..', '..', 'tools', 'wasm-relaxed-dot');

const leb = n => {
  const out = [];
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n)
      b |= 0x80;
    out.push(b);
  } while (n);
  return out;
};
const section = (id, bytes) => [id, ...leb(bytes.length), ...bytes];
const v128 = fill => [0xfd, 0x0c, ...new Array(16).fill(fill)];
const marker = [0xfd, 0xaf, 0x01];
const relaxedDot = [0xfd, 0x93, 0x02];

// A module of one function () -> i32 with the given instructions (without
// the final end) and the given locals.
function moduleOf(code, { locals = [] } = {}) {
  const body = [...leb(locals.length), ...locals.flatMap(([n, t]) => [...leb(n), t]), ...code, 0x0b];
  return Buffer.from([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, [1, 0x60, 0, 1, 0x7f]),
    ...section(3, [1, 0]),
    ...section(7, [1, 1, 0x66, 0x00, 0]),
    ...section(10, [1, ...leb(body.length), ...body]),
  ]);
}

function run(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-relaxed-'));
  try {
    fs.writeFileSync(path.join(dir, 'in.wasm'), bytes);
    const r = spawnSync(process.execPath, [tool, path.join(dir, 'in.wasm'), path.join(dir, 'out.wasm')], { encoding: 'utf8' });
    const out = fs.existsSync(path.join(dir, 'out.wasm')) ? fs.readFileSync(path.join(dir, 'out.wasm')) : null;
    return { status: r.status, text: r.stdout + r.stderr, out };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('tools/wasm-relaxed-dot', async t => {
  await t.test('changes the marked opcodes and nothing else', () => {
    // i32.const 22525 is encoded 0x41 0xfd 0xaf 0x01: the marker's bytes in
    // an immediate. So is the v128.const of 0xfd/0xaf/0x01 lanes, and an
    // i32.load's offset; a loop and a block nest the real markers.
    const code = [
      0x41, 0xfd, 0xaf, 0x01, 0x1a,                         // i32.const 22525, drop
      0x41, 0x00, 0x28, 0x02, 0xfd, 0xaf, 0x01, 0x1a,       // i32.const 0, i32.load offset=22525, drop
      0x02, 0x40, 0x03, 0x40,                               // block, loop
      ...v128(0xfd), ...v128(0xaf), ...v128(0x01), ...marker, // the dot product of constants
      ...v128(0x02), ...marker, 0x1a,                        // and another, dropped
      0x0b, 0x0b,                                            // end loop, end block
      0x41, 0xfd, 0xaf, 0x01,                                // i32.const 22525, the result
    ];
    const input = moduleOf(code, { locals: [[2, 0x7b]] });
    const r = run(input);
    assert.equal(r.status, 0, r.text);
    assert.match(r.text, /2 dot products in 1 functions/);
    const changed = [];
    for (let i = 0; i < input.length; ++i)
      if (input[i] !== r.out[i])
        changed.push(i);
    const first = input.indexOf(Buffer.from([...v128(0x01), ...marker])) + 18;
    const second = input.indexOf(Buffer.from([...v128(0x02), ...marker])) + 18;
    assert.deepEqual(changed, [first + 1, first + 2, second + 1, second + 2]);
    assert.deepEqual([...r.out.subarray(first, first + 3)], relaxedDot);
    assert.deepEqual([...r.out.subarray(second, second + 3)], relaxedDot);
    assert.equal(r.out.length, input.length);
  });

  await t.test('refuses what it cannot take', () => {
    const cases = [
      ['no marker', moduleOf([0x41, 0xfd, 0xaf, 0x01]), /no marked dot product/],
      ['a body that ends early', moduleOf([...v128(1), ...v128(2), ...v128(3), ...marker, 0x1a, 0x0b, 0x41, 0x00]),
       /the body ends at/],
      ['an unknown opcode', moduleOf([0x06, ...v128(1), ...v128(2), ...v128(3), ...marker, 0x1a, 0x41, 0x00]),
       /unknown opcode 0x6/],
      ['a marker in a padded encoding', moduleOf([...v128(1), ...v128(2), ...v128(3), 0xfd, 0xaf, 0x81, 0x00, 0x1a,
                                                  0x41, 0x00]), /in 4 bytes, not 3/],
      ['not a module', Buffer.from('not wasm'), /not a WebAssembly module/],
    ];
    for (const [name, bytes, message] of cases) {
      const r = run(bytes);
      assert.notEqual(r.status, 0, name);
      assert.match(r.text, message, name);
      assert.equal(r.out, null, `${name}: no output written`);
    }
  });
});
