// The page: a board to play on against the engine, and an analysis mode that
// shows the engine's lines as they come. The engine is the web build
// (engine/tarnwick.js); chessground draws the board, chessops knows the
// rules. window.tarnwickPage holds the engine and every line it wrote, for
// the browser test and for anyone at the console.

import { Chessground } from './vendor/chessground/chessground.min.js';
import { Chess } from './vendor/chessops/chess.js';
import { chessgroundDests } from './vendor/chessops/compat.js';
import { INITIAL_FEN, makeFen } from './vendor/chessops/fen.js';
import { makeSanAndPlay } from './vendor/chessops/san.js';
import { parseSquare } from './vendor/chessops/util.js';
import {
  EngineControl, engineUci, formatScore, legalMove, moveFrom, positionFrom, pvSan, whiteView, whiteWdl,
} from './uci.js';

const $ = id => document.getElementById(id);

const game = {
  mode: 'play',
  startFen: INITIAL_FEN,
  start: Chess.default(),
  pos: Chess.default(),
  moves: [],            // {uci (as the engine reads it), san}
  positions: [],        // repetition keys of every position so far
  userColor: 'white',
  over: '',
  lines: new Map(),     // analysis: multipv -> info
  analysing: false,
  analyses: 0,          // analyses started so far
};

const page = { log: [], engine: null, control: null, ready: null, errors: [], game, board: null };
window.tarnwickPage = page;

let board = null;

function setStatus(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

// ---- The engine's output, kept and shown ----

let logDirty = false;
function record(line, stream) {
  page.log.push(line);
  if (stream === 'err' && /error|abort/i.test(line))
    page.errors.push(line);
  if (!logDirty) {
    logDirty = true;
    requestAnimationFrame(() => {
      logDirty = false;
      $('log').textContent = page.log.slice(-300).join('\n');
    });
  }
}

// ---- The game ----

const fenOf = pos => makeFen(pos.toSetup());
// Placement, side, castling and en passant: what makes positions repeat.
const repetitionKey = pos => fenOf(pos).split(' ').slice(0, 4).join(' ');

function resetGame(fen) {
  const pos = positionFrom(fen);
  if (!pos)
    return false;
  game.startFen = fen;
  game.start = pos;
  game.pos = pos.clone();
  game.moves = [];
  game.positions = [repetitionKey(pos)];
  game.lines.clear();
  updateOver();
  return true;
}

function replay(count) {
  const moves = game.moves.slice(0, count);
  game.pos = game.start.clone();
  game.moves = [];
  game.positions = [repetitionKey(game.pos)];
  for (const m of moves)
    playMove(moveFrom(game.pos, m.uci), false);
  game.lines.clear();
  updateOver();
}

// Plays a legal move on the game; true when it was played.
function playMove(move, react = true) {
  if (!move)
    return false;
  const uci = engineUci(game.pos, move);
  const san = makeSanAndPlay(game.pos, move);
  game.moves.push({ uci, san });
  game.positions.push(repetitionKey(game.pos));
  updateOver();
  if (react)
    afterMove();
  return true;
}

function updateOver() {
  const pos = game.pos;
  const outcome = pos.outcome();
  let text = '';
  if (pos.isCheckmate())
    text = `Checkmate: ${outcome.winner === 'white' ? 'White' : 'Black'} wins`;
  else if (pos.isStalemate())
    text = 'Stalemate: a draw';
  else if (pos.isInsufficientMaterial())
    text = 'Draw: neither side can mate';
  else if (pos.halfmoves >= 100)
    text = 'Draw by the fifty-move rule';
  else if (game.positions.filter(k => k === game.positions[game.positions.length - 1]).length >= 3)
    text = 'Draw by threefold repetition';
  game.over = text;
}

// ---- The board ----

function movableColor() {
  if (game.over || !page.engine)
    return undefined;
  if (game.mode === 'analyse')
    return game.pos.turn;
  return game.pos.turn === game.userColor && !page.control.searching ? game.userColor : undefined;
}

function lastMoveSquares() {
  if (!game.moves.length)
    return undefined;
  const uci = game.moves[game.moves.length - 1].uci;
  return [uci.slice(0, 2), uci.slice(2, 4)];
}

function drawBoard() {
  const color = movableColor();
  board.set({
    fen: fenOf(game.pos),
    turnColor: game.pos.turn,
    check: game.pos.isCheck() ? game.pos.turn : false,
    lastMove: lastMoveSquares(),
    movable: { color, dests: color ? chessgroundDests(game.pos) : new Map() },
  });
  drawArrows();
  renderMoves();
  $('game-state').textContent = game.over || (game.mode === 'play'
    ? (game.pos.turn === game.userColor ? 'Your move' : 'The engine is thinking…')
    : '');
  $('fen').value = fenOf(game.pos);
}

function drawArrows() {
  const shapes = [];
  if (game.mode === 'analyse')
    for (const [n, info] of [...game.lines].sort((a, b) => a[0] - b[0])) {
      const first = info.pv && info.pv[0];
      if (first)
        shapes.push({ orig: first.slice(0, 2), dest: first.slice(2, 4), brush: n === 1 ? 'paleBlue' : 'paleGrey' });
    }
  board.setAutoShapes(shapes);
}

function renderMoves() {
  const list = $('moves');
  list.textContent = '';
  const offset = game.start.turn === 'black' ? 1 : 0;
  let item = null;
  game.moves.forEach((m, i) => {
    if (!item || (i + offset) % 2 === 0) {
      item = document.createElement('li');
      item.value = game.start.fullmoves + Math.floor((i + offset) / 2);
      list.appendChild(item);
      if (i === 0 && offset)
        item.textContent = '… ';
    }
    item.textContent += m.san + ' ';
  });
  list.scrollTop = list.scrollHeight;
}

function onBoardMove(orig, dest) {
  const move = { from: parseSquare(orig), to: parseSquare(dest) };
  const piece = game.pos.board.get(move.from);
  if (piece && piece.role === 'pawn' && (dest[1] === '8' || dest[1] === '1'))
    move.promotion = $('promotion').value;
  if (!playMove(legalMove(game.pos, move)))
    drawBoard();
}

// ---- Play ----

function afterMove() {
  drawBoard();
  if (game.mode === 'play')
    engineMoveIfItsTurn();
  else
    startAnalysis();
}

function engineMoveIfItsTurn() {
  if (game.over || game.pos.turn === game.userColor) {
    drawBoard();
    return;
  }
  const control = page.control;
  control.setOption('UCI_AnalyseMode', 'false');
  control.setOption('MultiPV', 1);
  control.setOption('UCI_ShowWDL', 'false');
  control.setOption('Skill Level', $('skill').value);
  control.setOption('Threads', $('threads').value);
  $('engine-thought').textContent = '';
  const before = game.pos.clone();
  control.search({
    fen: game.startFen,
    moves: game.moves.map(m => m.uci),
    go: 'movetime ' + $('movetime').value,
    onInfo: info => {
      if (info.pv && info.score && (info.multipv || 1) === 1)
        $('engine-thought').textContent = `Engine: depth ${info.depth}, ` +
          `${formatScore(whiteView(info.score, before.turn))}, ${pvSan(before, info.pv, 6)}`;
    },
    onBest: uci => {
      const move = moveFrom(game.pos, uci);
      if (!move) {
        setStatus(`The engine answered ${uci}, which is no legal move here`, true);
        drawBoard();
        return;
      }
      playMove(move, false);
      drawBoard();
    },
  });
  drawBoard();
}

function newGame() {
  page.control.stop();
  page.control.command('ucinewgame');
  game.userColor = $('side').value;
  resetGame(INITIAL_FEN);
  board.set({ orientation: game.userColor });
  engineMoveIfItsTurn();
}

// ---- Analysis ----

function startAnalysis() {
  game.lines.clear();
  renderLines();
  if (game.over) {
    page.control.stop();
    game.analysing = false;
    $('analysis-summary').textContent = game.over;
    updateAnalyseButton();
    return;
  }
  const control = page.control;
  control.setOption('UCI_AnalyseMode', 'true');
  control.setOption('Skill Level', 20);
  control.setOption('MultiPV', $('multipv').value);
  control.setOption('UCI_ShowWDL', $('wdl').checked ? 'true' : 'false');
  control.setOption('Threads', $('threads').value);
  const root = game.pos.clone();
  game.analysing = true;
  game.analyses += 1;
  control.search({
    fen: game.startFen,
    moves: game.moves.map(m => m.uci),
    go: 'infinite',
    onInfo: info => {
      if (!info.pv || !info.score)
        return;
      game.lines.set(info.multipv || 1, { ...info, root });
      scheduleLines();
    },
  });
  updateAnalyseButton();
}

function stopAnalysis() {
  page.control.stop();
  game.analysing = false;
  updateAnalyseButton();
}

function updateAnalyseButton() { $('analyse-toggle').textContent = game.analysing ? 'Stop' : 'Analyse'; }

let linesDirty = false;
function scheduleLines() {
  if (!linesDirty) {
    linesDirty = true;
    requestAnimationFrame(() => {
      linesDirty = false;
      renderLines();
      drawArrows();
    });
  }
}

function renderLines() {
  const body = $('lines').tBodies[0];
  body.textContent = '';
  $('lines').classList.toggle('show-wdl', $('wdl').checked);
  let latest = null;
  for (const [, info] of [...game.lines].sort((a, b) => a[0] - b[0])) {
    const row = body.insertRow();
    row.className = 'line';
    const turn = info.root.turn;
    const bound = info.bound === 'lowerbound' ? (turn === 'white' ? ' ≥' : ' ≤')
      : info.bound === 'upperbound' ? (turn === 'white' ? ' ≤' : ' ≥') : '';
    const wdl = whiteWdl(info.wdl, turn);
    const cells = [
      ['depth', `${info.depth}/${info.seldepth}`],
      ['score', formatScore(whiteView(info.score, turn)) + bound],
      ['wdl wdl-column', wdl ? wdl.map(v => (v / 10).toFixed(1) + '%').join(' / ') : ''],
      ['pv', pvSan(info.root, info.pv)],
    ];
    for (const [cls, text] of cells) {
      const cell = row.insertCell();
      cell.className = cls;
      cell.textContent = text;
    }
    if (!latest || info.time > latest.time)
      latest = info;
  }
  if (latest)
    $('analysis-summary').textContent = `Depth ${latest.depth}, ${(latest.nodes / 1e6).toFixed(2)} M nodes, ` +
      `${Math.round(latest.nps / 1000)} knodes/s, ${(latest.time / 1000).toFixed(1)} s`;
  else if (!game.over)
    $('analysis-summary').textContent = game.analysing ? 'Analysing…' : '';
}

// ---- Modes and controls ----

function setMode(mode) {
  if (mode === game.mode)
    return;
  game.mode = mode;
  $('mode-play').classList.toggle('active', mode === 'play');
  $('mode-analyse').classList.toggle('active', mode === 'analyse');
  $('play-panel').hidden = mode !== 'play';
  $('analyse-panel').hidden = mode !== 'analyse';
  page.control.stop();
  game.analysing = false;
  if (mode === 'analyse')
    startAnalysis();
  else
    engineMoveIfItsTurn();
  drawBoard();
}

function wireControls() {
  $('mode-play').addEventListener('click', () => setMode('play'));
  $('mode-analyse').addEventListener('click', () => setMode('analyse'));
  $('new-game').addEventListener('click', newGame);
  $('skill').addEventListener('input', () => { $('skill-value').textContent = $('skill').value; });
  $('side').addEventListener('change', () => {
    game.userColor = $('side').value;
    board.set({ orientation: game.userColor });
    if (game.mode === 'play')
      engineMoveIfItsTurn();
  });
  $('flip').addEventListener('click', () => board.toggleOrientation());
  $('takeback').addEventListener('click', () => {
    page.control.stop();
    // In play the engine's answer goes too, so that it is the player's move.
    let count = game.moves.length - 1;
    if (game.mode === 'play' && count >= 0 && (game.start.turn === game.userColor) !== (count % 2 === 0))
      count -= 1;
    replay(Math.max(0, count));
    afterMove();
  });
  for (const id of ['multipv', 'wdl', 'threads'])
    $(id).addEventListener('change', () => {
      if (game.mode === 'analyse' && game.analysing)
        startAnalysis();
      else if (id === 'threads')
        page.control.setOption('Threads', $('threads').value);
    });
  $('analyse-toggle').addEventListener('click', () => (game.analysing ? stopAnalysis() : startAnalysis()));
  $('fen-form').addEventListener('submit', event => {
    event.preventDefault();
    if (!resetGame($('fen').value.trim())) {
      setStatus('That FEN is no position the engine can play from', true);
      return;
    }
    setStatus('Ready');
    page.control.command('ucinewgame');
    afterMove();
  });
  const cores = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 32));
  for (let n = 1; n <= cores; ++n)
    $('threads').add(new Option(String(n), String(n)));
}

async function start() {
  board = Chessground($('board'), {
    orientation: 'white',
    movable: { free: false, showDests: true, events: { after: onBoardMove } },
    premovable: { enabled: false },
    highlight: { lastMove: true, check: true },
    animation: { duration: 150 },
  });
  page.board = board;
  wireControls();
  resetGame(INITIAL_FEN);
  page.control = { searching: false };
  drawBoard();

  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    setStatus('This page must be served cross-origin isolated (tools/serve-web does that): ' +
              'the engine needs shared memory for its threads', true);
    return;
  }
  const engine = await window.Tarnwick({
    onAbort: what => setStatus('The engine stopped: ' + what, true),
    // "quit", or a network that cannot be loaded, ends the engine.
    onExit: code => {
      page.engine = null;
      setStatus(`The engine has ended (status ${code}); reload the page to start it again`, true);
      drawBoard();
    },
  });
  engine.listen(record);
  page.engine = engine;
  page.control = new EngineControl(engine);
  page.ready = new Promise(resolve => {
    const control = page.control;
    const check = line => {
      if (line === 'readyok') {
        resolve();
        return true;
      }
      return false;
    };
    const unlisten = engine.listen(line => check(line) && unlisten());
    control.command('uci');
    control.command('isready');
  });
  await page.ready;
  setStatus('Ready');
  drawBoard();
  engineMoveIfItsTurn();
}

start().catch(error => {
  setStatus('The engine could not be started: ' + error, true);
  page.errors.push(String(error));
});
