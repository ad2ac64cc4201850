// The web build with an EvalFile it cannot load (a page has no files unless
// it puts them into the runtime): one info string saying so, and the
// built-in network goes on searching; the engine does not end. Run by
// tools/web-tests.
'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine } = require('./engine');

test('a missing EvalFile costs the setting, not the engine', async () => {
  const engine = await Engine.start();
  let ended = null;
  engine.exited.then(code => { ended = code; });

  const { lines } = await engine.ask('setoption name EvalFile value nosuch.nnue\nisready', /^readyok$/);
  assert.deepEqual(lines.filter(l => l.startsWith('info string')),
                   ['info string EvalFile nosuch.nnue: not found (neither as given nor beside the program); ' +
                    'the network in use stays: nn-ac07bd334b62.nnue']);

  const search = await engine.ask('position startpos\ngo depth 5', /^bestmove /);
  assert.match(search.line, /^bestmove [a-h][1-8][a-h][1-8]/);
  assert.ok(search.lines.includes('info string NNUE evaluation using nn-ac07bd334b62.nnue enabled'));
  assert.ok(search.lines.some(l => l.startsWith('info depth 5 ')));

  await engine.ask('isready', /^readyok$/);
  assert.equal(ended, null, 'the engine ended');
  engine.post('quit');
  assert.equal(await engine.exited, 0);
});
