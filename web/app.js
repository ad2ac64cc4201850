// The page: play against the engine with a clock, or analyse a position or
// a whole game (PGN in and out, a move list to step through, the
// evaluation bar and graph). The engine is the web build (engine/
// tarnwick.js, its .wasm kept in the browser's storage by loader.js);
// chessground draws the board, chessops knows the rules. window.tarnwickPage
// holds the engine, every line it wrote and every command it was sent, for
// the browser test and for anyone at the console.

import { Chessground } from './vendor/chessground/chessground.min.js';
import { chessgroundDests } from './vendor/chessops/compat.js';
import { INITIAL_FEN, parseFen } from './vendor/chessops/fen.js';
import { parseSquare } from './vendor/chessops/util.js';
import { chess960Fen } from './chess960.js';
import { Clock, formatClock } from './clock.js';
import { drawBar, drawGraph } from './evalview.js';
import { fenOf, GameRecord } from './game.js';
import { loadEngine } from './loader.js';
import { readPgn, writePgn } from './pgn.js';
import { EngineControl, formatScore, moveFrom, pvSan, whiteView, whiteWdl } from './uci.js';

const $ = id => document.getElementById(id);

// The moves of an analysis line the table shows (and a click plays).
const LineMoves = 12;

const state = {
  mode: 'play',
  record: new GameRecord(INITIAL_FEN),
  userColor: 'white',
  clock: null,          // the Clock of a game on a clock, else null
  control: null,        // {kind: 'clock', base, inc} or {kind: 'move', ms}
  lines: new Map(),     // analysis: multipv -> info
  analysing: false,
  analyses: 0,          // analyses started so far
  evals: [],            // whole-game analysis: per position {score} from White's side
  gameAnalysis: null,   // the whole-game analysis running: {ply, stopped}
};

const page = { log: [], sent: [], engine: null, control: null, ready: null, errors: [], state, board: null,
               load: null };
window.tarnwickPage = page;
Object.defineProperty(page, 'game', { get: () => state.record });

let board = null;

function setStatus(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

// ---- The engine's output, kept and shown, newest at the bottom ----

let logDirty = false;
function record(line, stream) {
  page.log.push(line);
  if (stream === 'err' && /error|abort/i.test(line))
    page.errors.push(line);
  if (!logDirty) {
    logDirty = true;
    requestAnimationFrame(() => {
      logDirty = false;
      const log = $('log');
      log.textContent = page.log.slice(-300).join('\n');
      log.scrollTop = log.scrollHeight;
    });
  }
}

// ---- The board ----

const engineReady = () => page.engine && page.ready && page.readyDone;

function gameOverText() {
  const r = state.record;
  const end = r.end(r.length) || r.outcome;
  return end ? end.reason : '';
}

function movableColor() {
  const r = state.record;
  if (!engineReady() || state.gameAnalysis)
    return undefined;
  if (state.mode === 'analyse')
    return r.end() ? undefined : r.pos.turn;
  if (!r.atEnd || gameOverText() || page.control.searching)
    return undefined;
  return r.pos.turn === state.userColor ? state.userColor : undefined;
}

function lastMoveSquares() {
  const r = state.record;
  if (!r.ply)
    return undefined;
  const move = r.moves[r.ply - 1].move;
  const sq = s => 'abcdefgh'[s & 7] + String((s >> 3) + 1);
  return [sq(move.from), sq(move.to)];
}

function drawBoard() {
  const r = state.record;
  const color = movableColor();
  board.set({
    fen: fenOf(r.pos),
    turnColor: r.pos.turn,
    check: r.pos.isCheck() ? r.pos.turn : false,
    lastMove: lastMoveSquares(),
    movable: { color, dests: color ? chessgroundDests(r.pos, { chess960: r.chess960 }) : new Map() },
  });
  drawArrows();
  renderMoves();
  renderState();
  $('fen').value = fenOf(r.pos);
  $('board-cover').hidden = !!engineReady();
  if (state.evals.length > 1 && state.mode === 'analyse')
    drawGraph($('graph'), state.evals, r.ply, goTo);
}

function renderState() {
  const r = state.record;
  let text = gameOverText();
  if (!engineReady())
    text = 'The engine is loading: the board waits for it';
  else if (state.mode === 'play' && !text)
    text = !r.atEnd ? 'Looking back: go to the last move (End) to play on'
      : r.pos.turn === state.userColor ? 'Your move' : 'The engine is thinking…';
  else if (state.mode === 'analyse' && !text && r.end())
    text = r.end().reason;
  $('game-state').textContent = state.mode === 'play' ? text : '';
  if (state.mode === 'analyse' && r.end())
    $('analysis-summary').textContent = r.end().reason;
}

function drawArrows() {
  const shapes = [];
  if (state.mode === 'analyse' && !state.gameAnalysis)
    for (const [n, info] of [...state.lines].sort((a, b) => b[0] - a[0])) {
      const first = info.pv && info.pv[0];
      if (first && info.root === state.record.pos)
        shapes.push({ orig: first.slice(0, 2), dest: first.slice(2, 4), brush: n === 1 ? 'best' : 'other' });
    }
  board.setAutoShapes(shapes);
}

// The list is built anew only when the game or the move shown changed, and
// only then scrolled to the move shown: a player scrolling through it is
// not sent back while the engine thinks.
let movesShown = '';
function renderMoves() {
  const list = $('moves');
  const r = state.record;
  const key = `${r.startFen} ${r.ply} ${r.moves.map(m => m.uci).join(' ')} ${r.result().result}`;
  if (key === movesShown && list.childElementCount)
    return;
  movesShown = key;
  list.textContent = '';
  let current = null;
  r.moves.forEach((m, i) => {
    const pos = r.positions[i];
    if (pos.turn === 'white' || i === 0) {
      const num = document.createElement('span');
      num.className = 'num';
      num.textContent = pos.fullmoves + '.';
      list.appendChild(num);
      if (pos.turn === 'black') {
        const gap = document.createElement('span');
        gap.className = 'move gap';
        gap.textContent = '…';
        list.appendChild(gap);
      }
    }
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'move';
    b.dataset.ply = String(i + 1);
    b.textContent = m.san;
    if (i + 1 === r.ply) {
      b.classList.add('current');
      current = b;
    }
    list.appendChild(b);
  });
  const result = r.result().result;
  if (result !== '*') {
    const end = document.createElement('span');
    end.className = 'result';
    end.textContent = result;
    list.appendChild(end);
  }
  if (current)
    list.scrollTop = Math.max(0, current.offsetTop - list.offsetTop - list.clientHeight / 2);
  else
    list.scrollTop = 0;
}

function onBoardMove(orig, dest) {
  const r = state.record;
  const move = { from: parseSquare(orig), to: parseSquare(dest) };
  const piece = r.pos.board.get(move.from);
  if (piece && piece.role === 'pawn' && (dest[1] === '8' || dest[1] === '1'))
    move.promotion = $('promotion').value;
  const mover = r.pos.turn;
  const how = r.play(move);
  if (!how) {
    drawBoard();
    return;
  }
  if (how === 'new')
    state.evals.length = Math.min(state.evals.length, r.ply);
  afterMove(mover);
}

// ---- Stepping through the game ----

function goTo(ply) {
  const r = state.record;
  if (state.gameAnalysis)
    return;
  r.goTo(ply);
  if (state.mode === 'analyse')
    startAnalysis();
  drawBoard();
}

function onKey(event) {
  // Keys that edit text or choose in a list stay theirs.
  const t = event.target;
  const typing = t && (t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' ||
                       (t.tagName === 'INPUT' && !['file', 'checkbox', 'button', 'range'].includes(t.type)));
  if (typing || event.altKey ||
      event.ctrlKey || event.metaKey)
    return;
  const r = state.record;
  const to = { ArrowLeft: r.ply - 1, ArrowRight: r.ply + 1, Home: 0, ArrowUp: 0, End: r.length,
               ArrowDown: r.length }[event.key];
  if (to === undefined)
    return;
  event.preventDefault();
  goTo(to);
}

// ---- Play ----

function controlFromPage() {
  const value = $('control').value;
  if (value === 'custom')
    return { kind: 'clock', base: Math.max(3000, Number($('custom-minutes').value) * 60000),
             inc: Math.max(0, Number($('custom-increment').value) * 1000) };
  const [kind, a, b] = value.split(':');
  return kind === 'clock' ? { kind, base: Number(a) * 1000, inc: Number(b) * 1000 } : { kind, ms: Number(a) };
}

function afterMove(mover) {
  if (state.mode === 'play') {
    const clock = state.clock;
    if (clock) {
      if (clock.flagged())
        return flagFell(clock.flagged());
      clock.moved(mover);
      if (gameOverText())
        clock.stop();
    }
    engineMoveIfItsTurn();
  } else {
    startAnalysis();
    drawBoard();
  }
}

function flagFell(color) {
  const r = state.record;
  state.clock.stop();
  page.control.stop();
  const other = color === 'white' ? 'black' : 'white';
  const name = c => (c === 'white' ? 'White' : 'Black');
  r.outcome = r.pos.hasInsufficientMaterial(other)
    ? { result: '1/2-1/2', reason: `${name(color)}'s time is up, but ${name(other)} cannot mate: a draw` }
    : { result: other === 'white' ? '1-0' : '0-1', reason: `${name(color)}'s time is up: ${name(other)} wins` };
  drawBoard();
  drawClocks();
}

// The board's place on the page has changed (a clock shown above it, ...):
// chessground keeps the board's place from when it last measured it (on a
// resize or scroll), so it must measure again.
function boardMoved() {
  if (board)
    board.state.dom.bounds.clear();
}

function drawClocks() {
  const clock = state.clock;
  const hide = !clock || state.mode !== 'play';
  if ($('clock-top').hidden !== hide) {
    for (const id of ['clock-top', 'clock-bottom'])
      $(id).hidden = hide;
    boardMoved();
  }
  if (!clock || state.mode !== 'play')
    return;
  const bottom = board.state.orientation;
  const top = bottom === 'white' ? 'black' : 'white';
  for (const [id, color] of [['clock-top', top], ['clock-bottom', bottom]]) {
    const el = $(id);
    const left = clock.left(color);
    el.querySelector('.clock-name').textContent =
      `${color === 'white' ? 'White' : 'Black'}: ${color === state.userColor ? 'you' : 'Tarnwick'}`;
    el.querySelector('.clock-time').textContent = formatClock(left);
    el.dataset.color = color;
    el.classList.toggle('running', clock.running === color);
    el.classList.toggle('low', left < 10000);
  }
}

function tick() {
  const clock = state.clock;
  if (clock && clock.running && !state.record.outcome && clock.flagged())
    flagFell(clock.flagged());
  drawClocks();
}

function engineOptions(analysis) {
  const control = page.control;
  control.setOption('UCI_Chess960', state.record.chess960 ? 'true' : 'false');
  control.setOption('UCI_AnalyseMode', analysis ? 'true' : 'false');
  control.setOption('Threads', $('threads').value);
  control.setOption('Hash', $('hash').value);
}

function engineMoveIfItsTurn() {
  const r = state.record;
  if (!engineReady() || gameOverText() || r.pos.turn === state.userColor || !r.atEnd) {
    drawBoard();
    drawClocks();
    return;
  }
  const control = page.control;
  engineOptions(false);
  control.setOption('MultiPV', 1);
  control.setOption('UCI_ShowWDL', 'false');
  control.setOption('Skill Level', $('skill').value);
  $('engine-thought').textContent = '';
  const before = r.pos.clone();
  const clock = state.clock;
  const go = clock
    ? `wtime ${Math.max(1, Math.round(clock.left('white')))} btime ${Math.max(1, Math.round(clock.left('black')))} ` +
      `winc ${clock.inc} binc ${clock.inc}`
    : 'movetime ' + state.control.ms;
  const thisRecord = r;
  control.search({
    fen: r.startFen,
    moves: r.uciMoves(r.length),
    go,
    onInfo: info => {
      if (info.pv && info.score && (info.multipv || 1) === 1)
        $('engine-thought').textContent = `Tarnwick: depth ${info.depth}, ` +
          `${formatScore(whiteView(info.score, before.turn))}, ${pvSan(before, info.pv, 6)}`;
    },
    onBest: uci => {
      if (thisRecord !== state.record || state.mode !== 'play' || gameOverText())
        return;
      r.goTo(r.length);
      const move = moveFrom(r.pos, uci);
      if (!move) {
        setStatus(`The engine answered ${uci}, which is no legal move here`, true);
        drawBoard();
        return;
      }
      const mover = r.pos.turn;
      r.play(move);
      afterMove(mover);
    },
  });
  drawBoard();
  drawClocks();
}

function startPosition() {
  if ($('variant').value !== 'chess960')
    return { fen: INITIAL_FEN, chess960: false };
  const n = Math.round(Number($('chess960-number').value));
  const fen = chess960Fen(n);
  return fen ? { fen, chess960: true } : { fen: chess960Fen(518), chess960: true };
}

function setRecord(record) {
  page.control.stop();
  state.gameAnalysis = null;
  state.record = record;
  state.evals = [];
  state.lines.clear();
  $('graph').toggleAttribute('hidden', true);
  $('game-analysis-state').hidden = true;
  page.control.command('ucinewgame');
}

function newGame() {
  const { fen, chess960 } = startPosition();
  setRecord(new GameRecord(fen, chess960));
  state.userColor = $('side').value;
  state.control = controlFromPage();
  state.clock = state.control.kind === 'clock' ? new Clock(state.control.base, state.control.inc) : null;
  state.record.headers.set('White', state.userColor === 'white' ? 'Player' : 'Tarnwick');
  state.record.headers.set('Black', state.userColor === 'white' ? 'Tarnwick' : 'Player');
  if (state.clock)
    state.record.headers.set('TimeControl', `${state.control.base / 1000}+${state.control.inc / 1000}`);
  board.set({ orientation: state.userColor });
  $('takeback').disabled = !!state.clock;
  engineMoveIfItsTurn();
}

// ---- Analysis ----

function startAnalysis() {
  state.lines.clear();
  renderLines();
  const r = state.record;
  if (!engineReady() || state.gameAnalysis)
    return;
  if (r.end()) {
    page.control.stop();
    state.analysing = false;
    updateAnalyseButton();
    showBar();
    return;
  }
  const control = page.control;
  engineOptions(true);
  control.setOption('Skill Level', 20);
  control.setOption('MultiPV', $('multipv').value);
  control.setOption('UCI_ShowWDL', $('wdl').checked ? 'true' : 'false');
  const root = r.pos;
  state.analysing = true;
  state.analyses += 1;
  control.search({
    fen: r.startFen,
    moves: r.uciMoves(),
    go: 'infinite',
    onInfo: info => {
      if (!info.pv || !info.score)
        return;
      state.lines.set(info.multipv || 1, { ...info, root });
      scheduleLines();
    },
  });
  updateAnalyseButton();
  showBar();
}

function stopAnalysis() {
  page.control.stop();
  state.analysing = false;
  updateAnalyseButton();
}

function updateAnalyseButton() { $('analyse-toggle').textContent = state.analysing ? 'Stop' : 'Analyse'; }

let linesDirty = false;
function scheduleLines() {
  if (!linesDirty) {
    linesDirty = true;
    requestAnimationFrame(() => {
      linesDirty = false;
      renderLines();
      drawArrows();
      showBar();
    });
  }
}

// The bar shows the best line's score, or the game's end where it is over.
function showBar() {
  const r = state.record;
  const bar = $('eval-bar');
  bar.classList.toggle('off', state.mode !== 'analyse');
  const end = r.end();
  if (end) {
    const score = end.result === '1-0' ? { mate: 0, mated: 'black' } : end.result === '0-1' ? { mate: 0, mated: 'white' }
      : { cp: 0 };
    drawBar(bar, score, end.result === '1/2-1/2' ? '½' : end.result);
    return;
  }
  const best = state.lines.get(1);
  if (best && best.root === r.pos) {
    const score = whiteView(best.score, best.root.turn);
    drawBar(bar, score, formatScore(score));
  } else {
    drawBar(bar, null, '');
  }
}

function renderLines() {
  // The table keeps the height of the lines asked for, so that what is
  // below it stays in place while the lines come and go.
  $('lines-box').style.setProperty('--lines', $('multipv').value);
  const body = $('lines').tBodies[0];
  body.textContent = '';
  $('lines').classList.toggle('show-wdl', $('wdl').checked);
  let latest = null;
  for (const [n, info] of [...state.lines].sort((a, b) => a[0] - b[0])) {
    if (info.root !== state.record.pos)
      continue;
    const row = body.insertRow();
    row.className = n === 1 ? 'line best' : 'line';
    row.title = 'Play this line on the board';
    row.addEventListener('click', () => playLine(info));
    const turn = info.root.turn;
    const bound = info.bound === 'lowerbound' ? (turn === 'white' ? ' ≥' : ' ≤')
      : info.bound === 'upperbound' ? (turn === 'white' ? ' ≤' : ' ≥') : '';
    const wdl = whiteWdl(info.wdl, turn);
    const cells = [
      ['depth', `${info.depth}/${info.seldepth}`],
      ['score', formatScore(whiteView(info.score, turn)) + bound],
      ['wdl wdl-column', wdl ? wdl.map(v => (v / 10).toFixed(1) + '%').join(' / ') : ''],
      ['pv', pvSan(info.root, info.pv, LineMoves)],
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
  else if (!state.record.end())
    $('analysis-summary').textContent = state.analysing ? 'Analysing…' : '';
}

// Plays an analysis line's moves, as many as the table shows, on the board
// from the position it is for.
function playLine(info) {
  const r = state.record;
  if (info.root !== r.pos || state.gameAnalysis)
    return;
  const pv = info.pv.slice(0, LineMoves);
  for (const uci of pv) {
    const move = moveFrom(r.pos, uci);
    if (!move || !r.play(move))
      break;
  }
  state.evals.length = Math.min(state.evals.length, r.ply - pv.length + 1);
  startAnalysis();
  drawBoard();
}

// A short search of every position of the game, one after another, for
// the graph; a click on the button again stops it.
function analyseGame() {
  if (state.gameAnalysis) {
    state.gameAnalysis.stopped = true;
    page.control.stop();
    finishGameAnalysis();
    return;
  }
  const r = state.record;
  stopAnalysis();
  state.lines.clear();
  renderLines();
  state.evals = new Array(r.length + 1).fill(null);
  const job = { ply: 0, stopped: false };
  state.gameAnalysis = job;
  $('game-analysis').textContent = 'Stop the game analysis';
  $('game-analysis-state').hidden = false;
  engineOptions(true);
  page.control.setOption('MultiPV', 1);
  page.control.setOption('Skill Level', 20);
  const ms = Number($('game-movetime').value);
  const next = () => {
    if (job.stopped || state.gameAnalysis !== job)
      return;
    $('game-analysis-progress').max = r.length + 1;
    $('game-analysis-progress').value = job.ply;
    $('game-analysis-text').textContent = `Analysing position ${Math.min(job.ply + 1, r.length + 1)} of ${r.length + 1}`;
    if (job.ply > r.length) {
      finishGameAnalysis();
      return;
    }
    const ply = job.ply;
    const pos = r.positions[ply];
    const end = r.end(ply);
    if (end) {
      state.evals[ply] = { score: end.result === '1-0' ? { mate: 0, mated: 'black' }
        : end.result === '0-1' ? { mate: 0, mated: 'white' } : { cp: 0 } };
      job.ply += 1;
      setTimeout(next, 0);
      return;
    }
    let last = null;
    page.control.search({
      fen: r.startFen,
      moves: r.uciMoves(ply),
      go: 'movetime ' + ms,
      onInfo: info => {
        if (info.score && info.pv && (info.multipv || 1) === 1 && !info.bound)
          last = info;
      },
      onBest: () => {
        if (last)
          state.evals[ply] = { score: whiteView(last.score, pos.turn) };
        job.ply += 1;
        next();
      },
    });
  };
  drawBoard();
  next();
}

function finishGameAnalysis() {
  const job = state.gameAnalysis;
  state.gameAnalysis = null;
  $('game-analysis').textContent = 'Analyse the whole game';
  const r = state.record;
  const done = job && !job.stopped;
  $('game-analysis-text').textContent = done ? `Analysed all ${r.length + 1} positions: click the graph to go to a move`
    : 'Game analysis stopped';
  $('game-analysis-progress').value = done ? $('game-analysis-progress').max : $('game-analysis-progress').value;
  // Positions the engine gave no score for take their neighbour's.
  for (let i = 0; i < state.evals.length; ++i)
    if (!state.evals[i])
      state.evals[i] = i ? state.evals[i - 1] : { score: { cp: 0 } };
  $('graph').toggleAttribute('hidden', !done);
  if (!done)
    state.evals = [];
  startAnalysis();
  drawBoard();
}

// ---- PGN and FEN ----

function pgnMessage(text, error = false) {
  $('pgn-message').textContent = text;
  $('pgn-message').classList.toggle('error', error);
}

function loadPgnText(text) {
  const { record: loaded, error } = readPgn(text);
  if (error) {
    pgnMessage(error, true);
    return false;
  }
  setRecord(loaded);
  state.clock = null;
  const white = loaded.headers.get('White') || '?';
  const black = loaded.headers.get('Black') || '?';
  pgnMessage(`Loaded ${white} – ${black}, ${loaded.length} moves${loaded.headers.get('Result')
    ? ', ' + loaded.headers.get('Result') : ''}: step through it with the arrow keys.`);
  $('variant').value = loaded.chess960 ? 'chess960' : 'standard';
  showVariantChoice();
  if (state.mode !== 'analyse')
    setMode('analyse');
  else
    startAnalysis();
  drawBoard();
  return true;
}

function currentPgn() {
  const r = state.record;
  return writePgn(r, r.result().reason ? { Termination: r.result().reason } : {});
}

async function copyText(text, what) {
  try {
    await navigator.clipboard.writeText(text);
    pgnMessage(`${what} copied.`);
  } catch {
    // Without clipboard access the text is put where the player can copy it.
    const area = what === 'FEN' ? $('fen') : $('pgn');
    area.value = text;
    area.select();
    const ok = document.execCommand && document.execCommand('copy');
    pgnMessage(ok ? `${what} copied.` : `${what} selected above: copy it with Ctrl+C.`);
  }
}

function downloadPgn() {
  const text = currentPgn();
  const blob = new Blob([text], { type: 'application/x-chess-pgn' });
  const a = document.createElement('a');
  const white = (state.record.headers.get('White') || 'white').replace(/[^\w-]+/g, '_');
  const black = (state.record.headers.get('Black') || 'black').replace(/[^\w-]+/g, '_');
  a.href = URL.createObjectURL(blob);
  a.download = `${white}-${black}-${new Date().toISOString().slice(0, 10)}.pgn`;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  pgnMessage(`Downloaded ${a.download}.`);
}

function setFen(fen) {
  const setup = parseFen(fen);
  if (setup.isErr) {
    pgnMessage(`That FEN does not parse (${setup.error.message}): a FEN has six fields, ` +
               'like rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1.', true);
    return;
  }
  // Castling with a king off the e-file or rooks off the corners is
  // Chess960's.
  const rights = fen.split(/\s+/)[2] || '-';
  const chess960 = $('variant').value === 'chess960' || /[A-Ha-h]/.test(rights) ||
    (rights !== '-' && !/^(K?Q?k?q?)$/.test(rights));
  let record;
  try {
    record = new GameRecord(fen, chess960);
  } catch {
    pgnMessage('That FEN is no position the engine can play from (a king missing, the side not to move ' +
               'in check, ...).', true);
    return;
  }
  setRecord(record);
  state.clock = null;
  pgnMessage('Position set.');
  if (state.mode === 'analyse')
    startAnalysis();
  else
    engineMoveIfItsTurn();
  drawBoard();
  drawClocks();
}

// ---- Modes and controls ----

function setMode(mode) {
  if (mode === state.mode)
    return;
  state.mode = mode;
  $('mode-play').classList.toggle('active', mode === 'play');
  $('mode-analyse').classList.toggle('active', mode === 'analyse');
  $('play-panel').hidden = mode !== 'play';
  $('analyse-panel').hidden = mode !== 'analyse';
  $('setup-start').hidden = mode !== 'analyse';
  $('start-note').textContent = mode === 'analyse' ? 'Set up puts it on the board.' : 'New game starts from it.';
  page.control.stop();
  state.analysing = false;
  if (state.clock)
    state.clock.stop();
  if (mode === 'analyse')
    startAnalysis();
  else
    engineMoveIfItsTurn();
  showBar();
  drawBoard();
  drawClocks();
}

function showVariantChoice() {
  $('chess960-choice').hidden = $('variant').value !== 'chess960';
  $('custom-control').hidden = $('control').value !== 'custom';
}

// Threads: the cores less one, as far as the memory holds (about 48 MB a
// thread of the half of the device's memory a page may take, at most the
// engine's 2 GB less the hash table); the hash table's sizes likewise.
function engineLimits() {
  const cores = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 64));
  const memoryMb = Math.min(1536, ((navigator.deviceMemory || 4) * 1024) / 2);
  return { cores, threads: Math.max(1, Math.min(cores - 1, Math.floor(memoryMb / 48))), memoryMb };
}

function wireControls() {
  $('mode-play').addEventListener('click', () => setMode('play'));
  $('mode-analyse').addEventListener('click', () => setMode('analyse'));
  $('new-game').addEventListener('click', newGame);
  $('skill').addEventListener('input', () => { $('skill-value').textContent = $('skill').value; });
  $('side').addEventListener('change', () => {
    state.userColor = $('side').value;
    board.set({ orientation: state.userColor });
    if (state.mode === 'play')
      engineMoveIfItsTurn();
  });
  $('control').addEventListener('change', showVariantChoice);
  $('variant').addEventListener('change', showVariantChoice);
  $('chess960-random').addEventListener('click', () => {
    $('chess960-number').value = String(Math.floor(Math.random() * 960));
  });
  $('setup-start').addEventListener('click', () => {
    const { fen, chess960 } = startPosition();
    setRecord(new GameRecord(fen, chess960));
    startAnalysis();
    drawBoard();
  });
  $('flip').addEventListener('click', () => {
    board.toggleOrientation();
    drawClocks();
  });
  $('nav-first').addEventListener('click', () => goTo(0));
  $('nav-back').addEventListener('click', () => goTo(state.record.ply - 1));
  $('nav-forward').addEventListener('click', () => goTo(state.record.ply + 1));
  $('nav-last').addEventListener('click', () => goTo(state.record.length));
  $('moves').addEventListener('click', event => {
    const ply = event.target.dataset && event.target.dataset.ply;
    if (ply)
      goTo(Number(ply));
  });
  document.addEventListener('keydown', onKey);
  $('takeback').addEventListener('click', () => {
    const r = state.record;
    page.control.stop();
    // The engine's answer goes too, so that it is the player's move.
    let ply = r.length - 1;
    if (ply >= 0 && r.positions[ply].turn !== state.userColor)
      ply -= 1;
    r.goTo(Math.max(0, ply));
    r.moves.length = r.ply;
    r.positions.length = r.ply + 1;
    r.keys.length = r.ply + 1;
    r.outcome = null;
    engineMoveIfItsTurn();
  });
  for (const id of ['multipv', 'wdl', 'threads', 'hash'])
    $(id).addEventListener('change', () => {
      if (state.mode === 'analyse' && state.analysing)
        startAnalysis();
    });
  $('analyse-toggle').addEventListener('click', () => (state.analysing ? stopAnalysis() : startAnalysis()));
  $('game-analysis').addEventListener('click', analyseGame);
  $('pgn-load').addEventListener('click', () => loadPgnText($('pgn').value));
  $('pgn-file').addEventListener('change', async () => {
    const file = $('pgn-file').files[0];
    if (!file)
      return;
    const text = await file.text();
    $('pgn').value = text;
    loadPgnText(text);
    $('pgn-file').value = '';
  });
  $('pgn-copy').addEventListener('click', () => copyText(currentPgn(), 'PGN'));
  $('pgn-download').addEventListener('click', downloadPgn);
  $('fen-copy').addEventListener('click', () => copyText(fenOf(state.record.pos), 'FEN'));
  $('fen-form').addEventListener('submit', event => {
    event.preventDefault();
    setFen($('fen').value.trim());
  });

  const limits = engineLimits();
  for (let n = 1; n <= limits.cores; ++n)
    $('threads').add(new Option(String(n), String(n)));
  $('threads').value = String(limits.threads);
  for (const mb of [16, 32, 64, 128, 256, 512])
    if (mb <= limits.memoryMb / 2)
      $('hash').add(new Option(mb + ' MB', String(mb)));
  $('hash').value = '64';
  page.limits = limits;
  showVariantChoice();
}

async function start() {
  board = Chessground($('board'), {
    orientation: 'white',
    coordinates: true,
    movable: { free: false, showDests: true, events: { after: onBoardMove } },
    premovable: { enabled: false },
    highlight: { lastMove: true, check: true },
    animation: { duration: 150 },
    drawable: {
      brushes: {
        best: { key: 'best', color: '#15781b', opacity: 0.9, lineWidth: 14 },
        other: { key: 'other', color: '#2f4f9f', opacity: 0.45, lineWidth: 9 },
      },
    },
  });
  page.board = board;
  window.addEventListener('resize', () => board.redrawAll());
  // The header's line may wrap as the status changes, moving the board.
  new ResizeObserver(boardMoved).observe(document.querySelector('header'));
  wireControls();
  page.control = { searching: false, stop() {}, command() {} };
  state.control = controlFromPage();
  drawBoard();
  showBar();
  setInterval(tick, 100);

  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    setStatus('This page must be served cross-origin isolated (tools/serve-web does that): ' +
              'the engine needs shared memory for its threads', true);
    return;
  }
  const progress = $('load-progress');
  const mb = n => (n / 1e6).toFixed(1);
  const loaded = await loadEngine('engine/', (received, total) => {
    progress.max = total;
    progress.value = received;
    progress.hidden = false;
    setStatus(`Downloading the engine: ${mb(received)} of ${mb(total)} MB`);
    $('board-cover').textContent = `Loading the engine… ${Math.floor((100 * received) / total)}%`;
  });
  page.load = { from: loaded.from, size: loaded.size };
  progress.hidden = true;
  setStatus(loaded.from === 'storage' ? 'Starting the engine (kept in this browser)…' : 'Starting the engine…');
  const engine = await window.Tarnwick({
    wasmBinary: loaded.bytes,
    onAbort: what => setStatus('The engine stopped: ' + what, true),
    // "quit" ends the engine.
    onExit: code => {
      page.engine = null;
      setStatus(`The engine has ended (status ${code}); reload the page to start it again`, true);
      drawBoard();
    },
  });
  engine.listen(record);
  const post = engine.post;
  engine.post = text => {
    page.sent.push(String(text));
    post(text);
  };
  page.engine = engine;
  page.control = new EngineControl(engine);
  // A search that was stopped (a new game, a step back) ends with no move
  // played: the board, which waited for it, is free again.
  engine.listen(line => {
    if (line.startsWith('bestmove'))
      drawBoard();
  });
  page.ready = new Promise(resolve => {
    const unlisten = engine.listen(line => {
      if (line === 'readyok') {
        unlisten();
        resolve();
      }
    });
    engine.post('uci');
    engine.post('isready');
  });
  await page.ready;
  page.readyDone = true;
  setStatus('Ready');
  newGame();
}

start().catch(error => {
  setStatus('The engine could not be started: ' + error, true);
  page.errors.push(String(error));
});
