// The web build under Node.js: the JavaScript interface (post, listen, the
// end of the runtime at "quit"), the command queue behind the engine's
// input, and the same search as the native program. Run by tools/web-tests;
// TARNWICK_NATIVE names the native program to compare with.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { Engine, script } = require('./engine');

const native = process.env.TARNWICK_NATIVE;

// The report line of a bench, from the text the engine wrote.
function benchNodes(text) {
  const m = /Nodes searched\s*:\s*(\d+)/.exec(text);
  assert.ok(m, 'bench printed no node count');
  return Number(m[1]);
}

test('the web build answers as the console program does', async t => {
  const engine = await Engine.start();

  await t.test('lines written before the first listener reach it, in order', async () => {
    // A second engine, listened to only once it has answered.
    let answered;
    const ready = new Promise(resolve => { answered = resolve; });
    const late = await require(script)({ print: line => line === 'readyok' && answered() });
    late.post('isready');
    await ready;
    const got = [];
    late.listen(line => got.push(line));
    assert.match(got[0], /^Tarnwick /);
    assert.equal(got[got.length - 1], 'readyok');
    late.post('quit');
  });

  await t.test('uci and isready', async () => {
    const { lines } = await engine.ask('uci', /^uciok$/);
    assert.ok(lines.some(l => /^id name Tarnwick/.test(l)));
    assert.ok(lines.some(l => l === 'option name Threads type spin default 1 min 1 max 512'));
    await engine.ask('isready', /^readyok$/);
  });

  await t.test('one post of several lines is several commands, in order', async () => {
    const { lines } = await engine.ask('position startpos moves e2e4 e7e5\nd\ngo perft 3', /^Nodes searched: /);
    assert.ok(lines.includes('Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2'));
    assert.equal(lines[lines.length - 1], 'Nodes searched: 24825');
    assert.ok(lines.includes('g1f3: 779'));
  });

  await t.test('a search runs beside the command loop: stop ends an infinite search', async () => {
    const from = engine.lines.length;
    engine.post('ucinewgame\nposition startpos\ngo infinite');
    await engine.waitFor(/^info depth 6 /, { from });
    const { line } = await engine.ask('stop', /^bestmove /);
    assert.match(line, /^bestmove [a-h][1-8][a-h][1-8]/);
  });

  await t.test('two threads search to the depth asked, with no error', async () => {
    await engine.ask('setoption name Threads value 2\nisready', /^readyok$/);
    const from = engine.lines.length;
    const { lines } = await engine.ask('position startpos moves d2d4 g8f6\ngo depth 14', /^bestmove /);
    assert.ok(lines.some(l => /^info depth 14 .* pv /.test(l)));
    assert.deepEqual(engine.lines.slice(from).filter(l => l[1] === 'err').map(l => l[0]), []);
    await engine.ask('setoption name Threads value 1\nisready', /^readyok$/);
  });

  // The same arguments give the same searches as the native program: the
  // mixed evaluation (the built-in network) and the classical one.
  for (const args of ['16 1 8', '16 1 8 default depth classical'])
    await t.test(`bench ${args} counts the native program's nodes`, { skip: !native && 'TARNWICK_NATIVE not set' },
                 async () => {
      const { lines } = await engine.ask(`bench ${args}`, /^Nodes\/second/, { ms: 300000 });
      const web = benchNodes(lines.join('\n'));
      const run = spawnSync(native, ['bench', ...args.split(' ')], { encoding: 'utf8' });
      const reference = benchNodes(run.stderr);
      assert.equal(web, reference);
    });

  // The web build's memory (2 GiB) holds fewer search threads than the
  // option allows; the engine says how many it runs and goes on. The second
  // case leaves a large free block behind a small table, so that the threads
  // find memory first and the reserve they must leave is what stops them.
  for (const options of [['Threads 512'], ['Hash 1500', 'Hash 64', 'Threads 60']])
    await t.test(`more threads than memory holds (${options.join(', ')}): the engine says so and searches`, async () => {
      const n = options[options.length - 1].split(' ')[1];
      const commands = options.map(o => `setoption name ${o.split(' ')[0]} value ${o.split(' ')[1]}`);
      const { lines } = await engine.ask(commands.join('\n') + '\nisready', /^readyok$/, { ms: 120000 });
      const said = lines.map(l => new RegExp(`^info string Option Threads: ${n} threads cannot be started, ` +
                                             'the search uses (\\d+)$').exec(l)).find(m => m);
      assert.ok(said, lines.join('\n'));
      assert.ok(Number(said[1]) >= 2 && Number(said[1]) < Number(n));
      const search = await engine.ask('position startpos\ngo depth 8', /^bestmove /, { ms: 120000 });
      assert.match(search.line, /^bestmove [a-h][1-8][a-h][1-8]/);
      await engine.ask('setoption name Threads value 1\nsetoption name Hash value 16\nisready', /^readyok$/);
    });

  // A Hash larger than the 32-bit address space (4096 MB is 2^32 bytes) is
  // refused and the table stays as it was; cut to 32 bits it would be a
  // block of no bytes used as if it had 2^27 buckets.
  await t.test('a Hash beyond the address space is refused and the engine searches on', async () => {
    await engine.ask('setoption name Hash value 4096\nisready', /^readyok$/, { ms: 120000 });
    const search = await engine.ask('position startpos\ngo depth 10', /^bestmove /, { ms: 120000 });
    assert.match(search.line, /^bestmove [a-h][1-8][a-h][1-8]/);
    await engine.ask('setoption name Hash value 16\nisready', /^readyok$/);
  });

  await t.test('quit ends the runtime with status 0', async () => {
    engine.post('quit');
    assert.equal(await engine.exited, 0);
  });
});
