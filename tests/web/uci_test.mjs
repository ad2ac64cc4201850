// The page's UCI helpers (web/uci.js) under Node.js: the moves between the
// engine's UCI text and the rules library (castling is where they differ),
// the fields of info lines, and scores and lines as the page shows them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  EngineControl, engineUci, formatScore, moveFrom, parseInfo, positionFrom, pvSan, whiteView, whiteWdl,
} from '../../web/uci.js';

const castlingFen = 'r3k2r/pppq1ppp/2n2n2/2bpp3/4P3/2NP1N2/PPPBQPPP/R3K2R w KQkq - 0 1';

test('moves from the engine are read, and sent back, in the engine\'s form', () => {
  const cases = [
    // fen, engine text, the same again when sent back
    [castlingFen, 'e1g1', 'e1g1'],
    [castlingFen, 'e1c1', 'e1c1'],
    [castlingFen.replace(' w ', ' b '), 'e8g8', 'e8g8'],
    [castlingFen.replace(' w ', ' b '), 'e8c8', 'e8c8'],
    ['8/4P1k1/8/8/8/8/6K1/8 w - - 0 1', 'e7e8q', 'e7e8q'],
    ['8/4P1k1/8/8/8/8/6K1/8 w - - 0 1', 'e7e8n', 'e7e8n'],
    ['rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3', 'e5f6', 'e5f6'],
  ];
  for (const [fen, uci, back] of cases) {
    const pos = positionFrom(fen);
    const move = moveFrom(pos, uci);
    assert.ok(move, `${uci} is legal in ${fen}`);
    assert.equal(engineUci(pos, move), back, `${uci} in ${fen}`);
  }
  for (const [fen, uci] of [[castlingFen, 'e1e3'], [castlingFen, 'e1h1x'], [castlingFen, 'e7e8'],
                            ['8/4P1k1/8/8/8/8/6K1/8 w - - 0 1', 'e7e8']])
    assert.equal(moveFrom(positionFrom(fen), uci), null, `${uci} is refused in ${fen}`);
});

test('info lines give their fields; other lines none', () => {
  assert.deepEqual(
    parseInfo('info depth 12 seldepth 18 multipv 2 score cp -35 wdl 40 700 260 upperbound nodes 81234 nps 402000 ' +
              'hashfull 12 tbhits 0 time 202 pv e7e5 g1f3 b8c6'),
    { depth: 12, seldepth: 18, multipv: 2, score: { cp: -35 }, wdl: [40, 700, 260], bound: 'upperbound', nodes: 81234,
      nps: 402000, hashfull: 12, tbhits: 0, time: 202, pv: ['e7e5', 'g1f3', 'b8c6'] });
  assert.deepEqual(parseInfo('info depth 30 score mate -4 pv h7h8'), { depth: 30, score: { mate: -4 }, pv: ['h7h8'] });
  assert.deepEqual(parseInfo('info string NNUE evaluation using nn.nnue enabled'),
                   { string: 'NNUE evaluation using nn.nnue enabled' });
  assert.equal(parseInfo('bestmove e2e4 ponder e7e5'), null);
});

test('scores and WDL are shown from White\'s side', () => {
  const cases = [
    // score of the side to move, side to move, as shown
    [{ cp: 35 }, 'white', '+0.35'],
    [{ cp: 35 }, 'black', '-0.35'],
    [{ cp: -120 }, 'black', '+1.20'],
    [{ cp: 0 }, 'black', '0.00'],
    [{ mate: 3 }, 'white', '#3'],
    [{ mate: 3 }, 'black', '#-3'],
    [{ mate: -2 }, 'black', '#2'],
  ];
  for (const [score, turn, shown] of cases)
    assert.equal(formatScore(whiteView(score, turn)), shown, `${JSON.stringify(score)} with ${turn} to move`);
  assert.deepEqual(whiteWdl([100, 800, 100], 'white'), [100, 800, 100]);
  assert.deepEqual(whiteWdl([600, 300, 100], 'black'), [100, 300, 600]);
});

test('principal variations in SAN with move numbers, up to the first move that is not legal', () => {
  const start = positionFrom('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
  assert.equal(pvSan(start, ['e2e4', 'e7e5', 'g1f3']), '1. e4 e5 2. Nf3');
  const black = positionFrom(castlingFen.replace(' w ', ' b ').replace(' 0 1', ' 0 12'));
  assert.equal(pvSan(black, ['e8g8', 'e1c1', 'd5e4']), '12... O-O 13. O-O-O dxe4');
  assert.equal(pvSan(start, ['e2e4', 'e2e4', 'g1f3']), '1. e4');
  assert.equal(pvSan(start, ['g1f3', 'g8f6', 'b1c3', 'b8c6'], 2), '1. Nf3 Nf6');
});

test('the engine control sends a search at a time and an option only when its value changes', () => {
  const posted = [];
  let listener = null;
  const engine = { post: text => posted.push(text), listen: fn => { listener = fn; } };
  const control = new EngineControl(engine);
  const best = [];
  control.setOption('Threads', 2);
  control.search({ fen: 'startpos-fen', moves: ['e2e4'], go: 'movetime 100', onBest: m => best.push(['first', m]) });
  // A second search while the first runs stops it; the option waits.
  control.setOption('Threads', 2);
  control.setOption('MultiPV', 3);
  control.search({ fen: 'startpos-fen', go: 'infinite', onBest: m => best.push(['second', m]) });
  assert.deepEqual(posted, ['setoption name Threads value 2', 'position fen startpos-fen moves e2e4',
                            'go movetime 100', 'stop']);
  listener('bestmove d7d5');
  assert.deepEqual(posted.slice(4), ['setoption name MultiPV value 3', 'position fen startpos-fen', 'go infinite']);
  listener('bestmove e7e5');
  assert.deepEqual(best, [['second', 'e7e5']]);
});
