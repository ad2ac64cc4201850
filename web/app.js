// The page: play against the engine with a clock, or analyse a position or
// a whole game (PGN in and out, a move list with side lines, the
// evaluation bar, the review's graph and marks). The engine is the web
// build (engine/tarnwick.js, its .wasm kept in the browser's storage by
// loader.js); chessground draws the board, chessops knows the rules. The
// game played and the game analysed are two trees of their own, so that
// analysis never touches a game in progress. window.tarnwickPage holds the
// engine, its newest lines and the commands it was sent, for the browser
// test and for anyone at the console.

import { Chessground } from './vendor/chessground/chessground.min.js';
import { chessgroundDests } from './vendor/chessops/compat.js';
import { INITIAL_FEN } from './vendor/chessops/fen.js';
import { parseSquare } from './vendor/chessops/util.js';
import { chess960Fen } from './chess960.js';
import { Clock, formatClock } from './clock.js';
import { drawBar, drawGraph } from './evalview.js';
import { BoardEditor } from './editor.js';
import { droppedNotice, readFen, setupProblem } from './fenbox.js';
import { barScore, fillLinesTable, lineArrows, linesOf, linesSummary } from './lines.js';
import { loadEngine } from './loader.js';
import { renderMoveList } from './movelist.js';
import { moveNumber } from './notation.js';
import { gameTitle, pgnGames, treeOf, writePgn } from './pgn.js';
import { controlFrom, controlName, drawAccepted, goCommand, takeBackTarget } from './play.js';
import { lineKey, moveMarks, reviewSummary, ReviewJob } from './review.js';
import { PageStore, withRecent } from './storage.js';
import { fenOf, GameTree } from './tree.js';
import { EngineControl, formatScore, moveFrom, pvSan, whiteView } from './uci.js';

const $ = id => document.getElementById(id);

// The engine's lines kept for the page's log box and the test, and the
// commands sent: the newest so many.
const KeptLines = 2000;

const state = {
  mode: 'play',
  playTree: new GameTree(INITIAL_FEN),     // the game against the engine
  analysisTree: new GameTree(INITIAL_FEN), // the game or position analysed
  userColor: 'white',
  clock: null,          // the Clock of a game on a clock, else null
  timeControl: controlFrom('clock:300:0'),
  engineScore: null,    // the engine's last score in the game, from its side
  lines: new Map(),     // analysis: multipv -> info
  analysing: false,
  analyses: 0,          // analyses started so far
  review: null,         // the ReviewJob running or last run
  reviewKey: null,      // the main line the finished review is about
  games: null,          // the games of a PGN file, while one is to be chosen
  promotion: null,      // a pawn's move to the last rank waiting for its piece
  editing: false,       // the board editor is open (in Analyse)
};
Object.defineProperty(state, 'tree', { get: () => (state.mode === 'play' ? state.playTree : state.analysisTree) });

const page = { log: [], sent: [], engine: null, control: null, ready: null, errors: [], state, board: null,
               load: null };
window.tarnwickPage = page;
Object.defineProperty(page, 'game', { get: () => state.tree });

let board = null;
const store = new PageStore(typeof localStorage === 'undefined' ? null : localStorage);

function setStatus(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

const keep = list => {
  if (list.length > KeptLines * 1.5)
    list.splice(0, list.length - KeptLines);
};

// ---- The engine's output, kept and shown, newest at the bottom ----

let logDirty = false;
function logLine(line, stream) {
  page.log.push(line);
  keep(page.log);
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

function playOverText() {
  const t = state.playTree;
  const end = t.result();
  return end.result !== '*' ? end.reason : '';
}

// A game is on from its first move until it ends.
const gameOn = () => state.playTree.length > 0 && !playOverText();

function movableColor() {
  const t = state.tree;
  if (!engineReady() || state.promotion)
    return undefined;
  if (state.mode === 'analyse')
    return t.end() ? undefined : t.pos.turn;
  if (!t.atEnd || playOverText())
    return undefined;
  // The player's colour also while the engine thinks: a move then is a
  // premove.
  return state.userColor;
}

function lastMoveSquares() {
  const move = state.tree.node.move;
  if (!move)
    return undefined;
  const sq = s => 'abcdefgh'[s & 7] + String((s >> 3) + 1);
  return [sq(move.from), sq(move.to)];
}

function drawBoard() {
  if (state.editing) {
    editor.update();
    return;
  }
  const t = state.tree;
  const color = movableColor();
  const yours = color && t.pos.turn === color;
  board.set({
    fen: fenOf(t.pos),
    turnColor: t.pos.turn,
    check: t.pos.isCheck() ? t.pos.turn : false,
    lastMove: lastMoveSquares(),
    movable: { color, dests: yours ? chessgroundDests(t.pos, { chess960: t.chess960 }) : new Map() },
  });
  $('board-row').dataset.orientation = board.state.orientation;
  drawArrows();
  renderMoves();
  renderState();
  if (document.activeElement !== $('fen'))
    $('fen').value = fenOf(t.pos);
  $('board-cover').hidden = !!engineReady();
  renderReview();
  updateButtons();
  saveSoon();
}

function renderState() {
  const t = state.tree;
  let text = '';
  if (!engineReady())
    text = 'The engine is loading: the board waits for it';
  else if (state.mode === 'play')
    text = playOverText() || (!t.atEnd ? 'Looking back: go to the last move (End) to play on'
      : t.pos.turn === state.userColor ? 'Your move' : 'The engine is thinking…');
  $('game-state').textContent = state.mode === 'play' ? text : '';
  if (state.mode === 'analyse' && t.end())
    $('analysis-summary').textContent = t.end().reason;
}

function updateButtons() {
  const on = gameOn();
  $('resign').disabled = !on;
  $('offer-draw').disabled = !on;
  $('takeback').disabled = !on || !takeBackTarget(state.playTree, state.userColor);
  const t = state.tree;
  const side = t.node.parent && !t.isMainline(t.node);
  $('line-promote').disabled = !side;
  $('line-main').disabled = !side;
  $('line-delete').disabled = !t.node.parent || state.mode === 'play';
  $('line-actions').hidden = state.mode === 'play';
}

function drawArrows() {
  board.setAutoShapes(state.mode === 'analyse' ? lineArrows(state.lines, state.tree.pos) : []);
}

// ---- The move list ----

let movesShown = '';
function renderMoves() {
  const list = $('moves');
  const t = state.tree;
  const marks = reviewMatches() ? new Map(moveMarks(t.mainline()).filter(m => m.mark).map(m => [m.node, m.mark])) : null;
  const key = `${state.mode} ${t.startFen} ${t.changes} ${t.node.id} ${t.result().result} ${marks ? marks.size : '-'}`;
  if (key === movesShown && list.childElementCount)
    return;
  movesShown = key;
  renderMoveList(list, t, marks);
}

// ---- Moves on the board ----

function onBoardMove(orig, dest, meta) {
  const t = state.tree;
  const move = { from: parseSquare(orig), to: parseSquare(dest) };
  const piece = t.pos.board.get(move.from);
  if (piece && piece.role === 'pawn' && (dest[1] === '8' || dest[1] === '1')) {
    // A premove promotes to a queen; a move on the board asks.
    if (meta && meta.premove)
      move.promotion = 'queen';
    else {
      askPromotion(move, piece.color, dest);
      return;
    }
  }
  playMove(move);
}

function playMove(move) {
  const t = state.tree;
  const mover = t.pos.turn;
  const how = t.play(move);
  if (!how) {
    drawBoard();
    return;
  }
  afterMove(mover);
}

function askPromotion(move, color, dest) {
  state.promotion = move;
  const box = $('promotion-choice');
  box.textContent = '';
  for (const role of ['queen', 'knight', 'rook', 'bishop']) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.role = role;
    b.className = 'promotion-piece';
    b.title = role[0].toUpperCase() + role.slice(1);
    const img = document.createElement('piece');
    img.className = `${role} ${color}`;
    b.appendChild(img);
    b.addEventListener('click', () => {
      state.promotion = null;
      box.hidden = true;
      playMove({ ...move, promotion: role });
    });
    box.appendChild(b);
  }
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'promotion-cancel';
  cancel.textContent = '×';
  cancel.title = 'Cancel the move';
  cancel.addEventListener('click', () => {
    state.promotion = null;
    box.hidden = true;
    drawBoard();
  });
  box.appendChild(cancel);
  // Over the file the pawn goes to.
  const file = dest.charCodeAt(0) - 97;
  const column = board.state.orientation === 'white' ? file : 7 - file;
  box.style.setProperty('--file', column);
  box.dataset.top = (dest[1] === '8') === (board.state.orientation === 'white') ? 'yes' : 'no';
  box.hidden = false;
}

// ---- Stepping through the game ----

function goTo(ply) {
  state.tree.goTo(ply);
  afterStep();
}

function goToNode(node) {
  state.tree.goToNode(node);
  afterStep();
}

function afterStep() {
  if (state.mode === 'analyse')
    startAnalysis();
  drawBoard();
}

function onKey(event) {
  // Keys that edit text or choose in a list stay theirs.
  const t = event.target;
  const typing = t && (t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' ||
                       (t.tagName === 'INPUT' && !['file', 'checkbox', 'button', 'range'].includes(t.type)));
  if (typing || state.editing || event.altKey || event.ctrlKey || event.metaKey)
    return;
  const tree = state.tree;
  const to = { ArrowLeft: tree.ply - 1, ArrowRight: tree.ply + 1, Home: 0, ArrowUp: 0, End: tree.length,
               ArrowDown: tree.length }[event.key];
  if (to === undefined)
    return;
  event.preventDefault();
  goTo(to);
}

// ---- Play ----

function afterMove(mover) {
  if (state.mode === 'play') {
    const clock = state.clock;
    if (clock) {
      if (clock.flagged())
        return flagFell(clock.flagged());
      clock.moved(mover);
    }
    if (playOverText())
      gameEnded();
    engineMoveIfItsTurn();
  } else {
    startAnalysis();
    drawBoard();
  }
}

function setOutcome(result, reason) {
  state.playTree.outcome = { result, reason };
  gameEnded();
  drawBoard();
  drawClocks();
}

// The game is over: the clocks stop, the engine stops thinking, and the
// game goes to the recent games.
function gameEnded() {
  if (state.clock)
    state.clock.stop();
  page.control.stop();
  if (state.playTree.length)
    rememberGame(state.playTree);
}

const colorName = c => (c === 'white' ? 'White' : 'Black');
const other = c => (c === 'white' ? 'black' : 'white');

function flagFell(color) {
  const t = state.playTree;
  if (state.clock)
    state.clock.stop();
  page.control.stop();
  const winner = other(color);
  if (t.pos.hasInsufficientMaterial(winner))
    setOutcome('1/2-1/2', `${colorName(color)}'s time is up, but ${colorName(winner)} cannot mate: a draw`);
  else
    setOutcome(winner === 'white' ? '1-0' : '0-1', `${colorName(color)}'s time is up: ${colorName(winner)} wins`);
}

function resign() {
  if (!gameOn())
    return;
  const winner = other(state.userColor);
  setOutcome(winner === 'white' ? '1-0' : '0-1', `${colorName(state.userColor)} resigns: ${colorName(winner)} wins`);
}

function offerDraw() {
  if (!gameOn())
    return;
  if (drawAccepted(state.engineScore)) {
    setOutcome('1/2-1/2', 'Draw by agreement');
    return;
  }
  $('game-note').textContent = state.engineScore
    ? `Tarnwick declines the draw: it thinks it stands better (${formatScore(state.engineScore)} from its side).`
    : 'Tarnwick declines the draw: it has not judged the position yet.';
}

function takeBack() {
  const t = state.playTree;
  const target = takeBackTarget(t, state.userColor);
  if (!gameOn() || !target)
    return;
  page.control.stop();
  board.cancelPremove();
  while (target.children.length)
    t.remove(target.children[0]);
  t.goToNode(target);
  // The player's clock runs again (none before White's first move).
  if (state.clock) {
    state.clock.stop();
    if (t.length)
      state.clock.start(state.userColor);
  }
  $('game-note').textContent = 'Move taken back.';
  engineMoveIfItsTurn();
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
  if (hide)
    return;
  const bottom = board.state.orientation;
  const top = other(bottom);
  for (const [id, color] of [['clock-top', top], ['clock-bottom', bottom]]) {
    const el = $(id);
    const left = clock.left(color);
    el.querySelector('.clock-name').textContent =
      `${colorName(color)}: ${color === state.userColor ? 'you' : 'Tarnwick'}`;
    el.querySelector('.clock-time').textContent = formatClock(left);
    el.querySelector('.clock-control').textContent = controlName(state.timeControl);
    el.dataset.color = color;
    el.classList.toggle('running', clock.running === color);
    el.classList.toggle('low', left < 10000);
  }
}

function tick() {
  const clock = state.clock;
  if (clock && clock.running && !state.playTree.outcome && clock.flagged())
    flagFell(clock.flagged());
  drawClocks();
}

function engineOptions(analysis, tree) {
  const control = page.control;
  control.setOption('UCI_Chess960', tree.chess960 ? 'true' : 'false');
  control.setOption('UCI_AnalyseMode', analysis ? 'true' : 'false');
  control.setOption('Threads', $('threads').value);
  control.setOption('Hash', $('hash').value);
}

function strengthOptions() {
  const control = page.control;
  const byRating = $('strength-kind').value === 'elo';
  control.setOption('UCI_LimitStrength', byRating ? 'true' : 'false');
  if (byRating)
    control.setOption('UCI_Elo', Math.max(1350, Math.min(2850, Math.round(Number($('elo').value) || 1350))));
  control.setOption('Skill Level', byRating ? 20 : $('skill').value);
}

function fullStrength() {
  page.control.setOption('UCI_LimitStrength', 'false');
  page.control.setOption('Skill Level', 20);
}

function engineMoveIfItsTurn() {
  const t = state.playTree;
  if (state.mode !== 'play' || !engineReady() || playOverText() || t.pos.turn === state.userColor || !t.atEnd) {
    drawBoard();
    drawClocks();
    return;
  }
  const control = page.control;
  engineOptions(false, t);
  control.setOption('MultiPV', 1);
  control.setOption('UCI_ShowWDL', 'false');
  strengthOptions();
  $('engine-thought').textContent = '';
  const before = t.pos.clone();
  control.search({
    fen: t.startFen,
    moves: t.uciMoves(t.length),
    go: goCommand(state.timeControl, state.clock),
    onInfo: info => {
      if (!info.pv || !info.score || (info.multipv || 1) !== 1)
        return;
      if (!info.bound)
        state.engineScore = info.score;
      $('engine-thought').textContent = `Tarnwick: depth ${info.depth}, ` +
        `${formatScore(whiteView(info.score, before.turn))}, ${pvSan(before, info.pv, 6)}`;
    },
    onBest: uci => {
      if (t !== state.playTree || state.mode !== 'play' || playOverText())
        return;
      t.goTo(t.length);
      const move = moveFrom(t.pos, uci);
      if (!move) {
        setStatus(`The engine answered ${uci}, which is no legal move here`, true);
        drawBoard();
        return;
      }
      const mover = t.pos.turn;
      t.play(move);
      afterMove(mover);
      // A move made while the engine thought is played now.
      if (!playOverText())
        board.playPremove();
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

function refuseWhileOn(what) {
  $('game-note').textContent = `The game is on: ${what} once it has ended (resign or offer a draw to end it).`;
}

function newGame(fen = null, chess960 = false) {
  if (!fen)
    ({ fen, chess960 } = startPosition());
  page.control.stop();
  state.playTree = new GameTree(fen, chess960);
  state.userColor = $('side').value;
  state.timeControl = controlFrom($('control').value, $('custom-minutes').value, $('custom-increment').value);
  state.clock = state.timeControl.kind === 'clock' ? new Clock(state.timeControl.base, state.timeControl.inc) : null;
  state.engineScore = null;
  const t = state.playTree;
  t.headers.set('White', state.userColor === 'white' ? 'Player' : 'Tarnwick');
  t.headers.set('Black', state.userColor === 'white' ? 'Tarnwick' : 'Player');
  if (state.clock)
    t.headers.set('TimeControl', `${state.timeControl.base / 1000}+${state.timeControl.inc / 1000}`);
  board.set({ orientation: state.userColor });
  board.cancelPremove();
  $('game-note').textContent = '';
  page.control.command('ucinewgame');
  engineMoveIfItsTurn();
}

// ---- Analysis ----

// The tree under analysis is replaced (a PGN, a FEN, a start position):
// the review and the lines of the old one go.
function setAnalysisTree(tree) {
  cancelReview();
  state.reviewKey = null;
  state.analysisTree = tree;
  state.lines.clear();
  $('game-analysis-state').hidden = true;
  page.control.command('ucinewgame');
}

function startAnalysis() {
  state.lines.clear();
  renderLines();
  const t = state.analysisTree;
  if (!engineReady() || state.mode !== 'analyse' || reviewRunning())
    return;
  if (t.end()) {
    page.control.stop();
    state.analysing = false;
    updateAnalyseButton();
    showBar();
    return;
  }
  const control = page.control;
  engineOptions(true, t);
  fullStrength();
  control.setOption('MultiPV', $('multipv').value);
  control.setOption('UCI_ShowWDL', $('wdl').checked ? 'true' : 'false');
  const root = t.pos;
  state.analysing = true;
  state.analyses += 1;
  control.search({
    fen: t.startFen,
    moves: t.uciMoves(),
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
  const t = state.tree;
  const bar = $('eval-bar');
  bar.classList.toggle('off', state.mode !== 'analyse');
  const { score, label } = barScore(t.end(), state.lines, t.pos, t.node.eval);
  drawBar(bar, score, label);
}

function renderLines() {
  // The table keeps the height of the lines asked for, so that what is
  // below it stays in place while the lines come and go.
  $('lines-box').style.setProperty('--lines', $('multipv').value);
  $('lines').classList.toggle('show-wdl', $('wdl').checked);
  fillLinesTable($('lines').tBodies[0], state.lines, state.tree.pos, stepIntoLine);
  const summary = linesSummary(linesOf(state.lines, state.tree.pos).map(([, info]) => info));
  if (summary)
    $('analysis-summary').textContent = summary;
  else if (!state.tree.end())
    $('analysis-summary').textContent = state.analysing ? 'Analysing…' : reviewRunning() ? 'The review is running…' : '';
}

// A click on an engine line plays its first move, a side line when the
// game goes on otherwise; the next click the move after, and so on.
function stepIntoLine(info) {
  const t = state.analysisTree;
  if (info.root !== t.pos || !info.pv || !info.pv.length)
    return;
  const mover = t.pos.turn;
  if (t.playUci(info.pv[0]))
    afterMove(mover);
}

// ---- The review: every position of the main line scored ----

const reviewRunning = () => !!(state.review && state.review.running);

function cancelReview() {
  if (state.review && state.review.running) {
    state.review.cancel();
    $('game-analysis-text').textContent = 'Game analysis stopped';
  }
  $('game-analysis').textContent = 'Analyse the whole game';
}

function reviewMatches() {
  return state.mode === 'analyse' && state.reviewKey !== null && state.reviewKey === lineKey(state.analysisTree.mainline());
}

function analyseGame() {
  if (reviewRunning()) {
    cancelReview();
    startAnalysis();
    drawBoard();
    return;
  }
  const t = state.analysisTree;
  stopAnalysis();
  state.lines.clear();
  renderLines();
  state.reviewKey = null;
  engineOptions(true, t);
  fullStrength();
  page.control.setOption('MultiPV', 1);
  const job = new ReviewJob(page.control, t, {
    movetime: Number($('game-movetime').value),
    onProgress: (done, total) => {
      $('game-analysis-progress').max = total;
      $('game-analysis-progress').value = done;
      $('game-analysis-text').textContent = `Analysing position ${Math.min(done + 1, total)} of ${total}`;
      renderReview();
    },
    onDone: () => {
      state.reviewKey = job.key;
      $('game-analysis').textContent = 'Analyse the whole game';
      $('game-analysis-text').textContent = `Analysed all ${job.nodes.length} positions: click the graph to go to a move`;
      startAnalysis();
      drawBoard();
    },
  });
  state.review = job;
  $('game-analysis').textContent = 'Stop the game analysis';
  $('game-analysis-state').hidden = false;
  job.start();
  drawBoard();
}

// The graph, the marks and the accuracy of the finished review, and a word
// when the game has changed since.
function renderReview() {
  const graph = $('graph');
  const t = state.analysisTree;
  const showing = state.mode === 'analyse' && (reviewMatches() || reviewRunning());
  graph.toggleAttribute('hidden', !showing);
  $('review-summary').hidden = state.mode !== 'analyse' || state.reviewKey === null;
  if (state.mode === 'analyse' && state.reviewKey !== null && !reviewMatches()) {
    $('review-summary').textContent = 'The game has changed since its analysis: analyse the whole game again ' +
      'for marks and a graph that match it.';
    $('game-analysis-text').textContent = 'The analysis is of an earlier version of the game';
  }
  if (!showing)
    return;
  const nodes = reviewRunning() ? state.review.nodes : t.mainline();
  const marks = moveMarks(nodes);
  const cursor = nodes.indexOf(t.node);
  drawGraph(graph, nodes.map(n => n.eval), cursor, ply => { if (nodes[ply]) goToNode(nodes[ply]); },
            { marks: marks.filter(m => m.mark).map(m => ({ ply: nodes.indexOf(m.node), mark: m.mark })),
              label: ply => (ply ? `${moveNumber(nodes[ply - 1].pos, true)} ${nodes[ply].san}` : 'Start') });
  if (reviewMatches())
    $('review-summary').textContent = reviewSummary(marks);
}

// ---- The board editor ----

let editor = null;

function openEditor() {
  cancelReview();
  stopAnalysis();
  state.lines.clear();
  state.editing = true;
  board.setAutoShapes([]);
  editor.open(fenOf(state.tree.pos));
  showMode();
}

function closeEditor(use) {
  const fen = editor.close();
  state.editing = false;
  showMode();
  if (use) {
    const read = readFen(fen);
    setAnalysisTree(new GameTree(read.fen, read.chess960));
    pgnMessage(droppedNotice(read.dropped) || 'Position set from the editor.');
  }
  startAnalysis();
  drawBoard();
}

// ---- PGN and FEN ----

function pgnMessage(text, error = false) {
  $('pgn-message').textContent = text;
  $('pgn-message').classList.toggle('error', error);
}

function loadPgnText(text) {
  if (gameOn() && state.mode === 'play') {
    refuseWhileOn('a PGN loads');
    pgnMessage('The game is on: a PGN loads once it has ended.', true);
    return false;
  }
  const { games, error } = pgnGames(text);
  if (error) {
    pgnMessage(error, true);
    return false;
  }
  if (games.length > 1) {
    state.games = games;
    const list = $('game-list');
    list.textContent = '';
    games.forEach((g, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'game-choice';
      b.dataset.index = String(i);
      b.textContent = gameTitle(g, i);
      b.addEventListener('click', () => loadGame(games[i]));
      list.appendChild(b);
    });
    $('game-list-box').hidden = false;
    pgnMessage(`${games.length} games in that text: choose one below.`);
    return true;
  }
  return loadGame(games[0]);
}

function loadGame(game) {
  const { tree, error } = treeOf(game);
  if (error) {
    pgnMessage(error, true);
    return false;
  }
  $('game-list-box').hidden = true;
  setAnalysisTree(tree);
  const white = tree.headers.get('White') || '?';
  const black = tree.headers.get('Black') || '?';
  const plies = tree.mainline().length - 1;
  const moves = Math.ceil((plies + (tree.start.turn === 'black' ? 1 : 0)) / 2);
  pgnMessage(`Loaded ${white} – ${black}, ${moves} moves (${plies} plies)${tree.headers.get('Result')
    ? ', ' + tree.headers.get('Result') : ''}: step through it with the arrow keys.`);
  $('variant').value = tree.chess960 ? 'chess960' : 'standard';
  showVariantChoice();
  rememberGame(tree);
  if (state.mode !== 'analyse')
    setMode('analyse');
  else
    startAnalysis();
  drawBoard();
  return true;
}

function currentPgn() {
  const t = state.tree;
  return writePgn(t, t.result().reason ? { Termination: t.result().reason } : {});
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
  const white = (state.tree.headers.get('White') || 'white').replace(/[^\w-]+/g, '_');
  const black = (state.tree.headers.get('Black') || 'black').replace(/[^\w-]+/g, '_');
  a.href = URL.createObjectURL(blob);
  a.download = `${white}-${black}-${new Date().toISOString().slice(0, 10)}.pgn`;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  pgnMessage(`Downloaded ${a.download}.`);
}

function setFen(text) {
  const read = readFen(text, $('variant').value === 'chess960');
  if (read.error) {
    pgnMessage(`That FEN does not parse (${read.error}): a FEN has six fields, ` +
               'like rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1.', true);
    return;
  }
  const problem = setupProblem(read.fen, read.chess960);
  if (problem) {
    pgnMessage(`That FEN is no position the engine can play from: ${problem}`, true);
    return;
  }
  const tree = new GameTree(read.fen, read.chess960);
  if (state.mode === 'play') {
    if (gameOn()) {
      refuseWhileOn('a new position is set');
      return;
    }
    newGame(read.fen, read.chess960);
  } else {
    setAnalysisTree(tree);
    startAnalysis();
  }
  pgnMessage(droppedNotice(read.dropped) || 'Position set.');
  // The FEN was used: the box, still focused after Enter, shows the board's
  // position again (without the castling rights that were dropped), and
  // from now on after every move.
  $('fen').blur();
  drawBoard();
  drawClocks();
}

// ---- Kept across visits ----

const settingIds = ['side', 'control', 'custom-minutes', 'custom-increment', 'skill', 'strength-kind', 'elo',
                    'variant', 'chess960-number', 'multipv', 'wdl', 'game-movetime', 'threads', 'hash',
                    'show-thinking'];

function snapshot() {
  const settings = {};
  for (const id of settingIds)
    settings[id] = $(id).type === 'checkbox' ? $(id).checked : $(id).value;
  return {
    version: 1,
    mode: state.mode,
    settings,
    play: { tree: state.playTree.toJSON(), userColor: state.userColor, timeControl: state.timeControl,
            clock: state.clock ? state.clock.toJSON() : null, orientation: board.state.orientation },
    analysis: { tree: state.analysisTree.toJSON(), reviewed: reviewMatches() || (state.reviewKey !== null && !reviewRunning()) },
    recent: state.recent || [],
  };
}

let saveTimer = null;
function saveSoon() {
  if (!page.readyDone || saveTimer)
    return;
  saveTimer = setTimeout(() => {
    saveTimer = null;
    store.save(snapshot());
  }, 200);
}

function restoreSettings(saved) {
  for (const [id, value] of Object.entries((saved && saved.settings) || {})) {
    const el = $(id);
    if (!el)
      continue;
    if (el.type === 'checkbox')
      el.checked = !!value;
    else if (el.tagName !== 'SELECT' || [...el.options].some(o => o.value === String(value)))
      el.value = String(value);
  }
  $('skill-value').textContent = $('skill').value;
  showVariantChoice();
  showThinking();
}

// The games of the last visit: the game against the engine with its clock
// (the time away counted on the side that was to move), the analysed one
// with its side lines and scores. False when there was nothing to restore.
function restoreGames(saved) {
  if (!saved || saved.version !== 1)
    return false;
  state.recent = saved.recent || [];
  renderRecent();
  try {
    const a = saved.analysis;
    if (a && a.tree) {
      state.analysisTree = GameTree.fromJSON(a.tree);
      state.reviewKey = a.reviewed ? lineKey(state.analysisTree.mainline()) : null;
    }
    const p = saved.play;
    if (p && p.tree) {
      state.playTree = GameTree.fromJSON(p.tree);
      state.userColor = p.userColor;
      state.timeControl = p.timeControl;
      state.clock = p.clock ? Clock.fromJSON(p.clock) : null;
      board.set({ orientation: p.orientation || p.userColor });
    }
  } catch {
    return false;
  }
  state.mode = saved.mode === 'analyse' ? 'analyse' : 'play';
  showMode();
  if (state.mode === 'analyse')
    startAnalysis();
  else
    engineMoveIfItsTurn();
  showBar();
  drawBoard();
  drawClocks();
  return true;
}

function rememberGame(tree) {
  const pgn = writePgn(tree, tree.result().reason ? { Termination: tree.result().reason } : {});
  const h = tree.headers;
  const title = `${h.get('White') || '?'} – ${h.get('Black') || '?'}, ${tree.result().result}` +
    (h.get('Date') ? `, ${h.get('Date')}` : '');
  state.recent = withRecent(state.recent, { pgn, title });
  renderRecent();
}

function renderRecent() {
  const list = $('recent');
  list.textContent = '';
  for (const [i, entry] of (state.recent || []).entries())
    list.add(new Option(entry.title, String(i)));
  $('recent-box').hidden = !(state.recent || []).length;
}

// ---- Modes and controls ----

function showMode() {
  const mode = state.mode;
  $('mode-play').classList.toggle('active', mode === 'play');
  $('mode-analyse').classList.toggle('active', mode === 'analyse');
  $('play-panel').hidden = mode !== 'play';
  $('analyse-panel').hidden = mode !== 'analyse' || state.editing;
  $('editor-panel').hidden = mode !== 'analyse' || !state.editing;
  $('setup-start').hidden = mode !== 'analyse';
  $('start-note').textContent = mode === 'analyse' ? 'Set up puts it on the board.' : 'New game starts from it.';
  document.body.dataset.mode = mode;
}

function setMode(mode) {
  if (mode === state.mode)
    return;
  if (mode === 'analyse' && gameOn()) {
    refuseWhileOn('analysis opens');
    return;
  }
  cancelReview();
  page.control.stop();
  state.analysing = false;
  if (state.editing) {
    editor.close();
    state.editing = false;
  }
  // A finished game goes to the analysis board.
  if (mode === 'analyse' && state.playTree.length && playOverText() && !state.playTree.analysed) {
    state.playTree.analysed = true;
    setAnalysisTree(GameTree.fromJSON(state.playTree.toJSON()));
  }
  state.mode = mode;
  showMode();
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
  const elo = $('strength-kind').value === 'elo';
  $('skill-choice').hidden = elo;
  $('elo-choice').hidden = !elo;
}

function showThinking() {
  $('engine-thought').hidden = !$('show-thinking').checked;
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
  $('new-game').addEventListener('click', () => {
    if (gameOn()) {
      refuseWhileOn('a new game starts');
      return;
    }
    newGame();
  });
  $('resign').addEventListener('click', resign);
  $('offer-draw').addEventListener('click', offerDraw);
  $('takeback').addEventListener('click', takeBack);
  $('skill').addEventListener('input', () => { $('skill-value').textContent = $('skill').value; });
  $('strength-kind').addEventListener('change', showVariantChoice);
  $('show-thinking').addEventListener('change', () => { showThinking(); saveSoon(); });
  $('side').addEventListener('change', () => {
    if (gameOn())
      return;
    state.userColor = $('side').value;
    board.set({ orientation: state.userColor });
    if (state.mode === 'play')
      newGame();
  });
  $('control').addEventListener('change', showVariantChoice);
  $('variant').addEventListener('change', showVariantChoice);
  $('chess960-random').addEventListener('click', () => {
    $('chess960-number').value = String(Math.floor(Math.random() * 960));
  });
  $('setup-start').addEventListener('click', () => {
    const { fen, chess960 } = startPosition();
    setAnalysisTree(new GameTree(fen, chess960));
    startAnalysis();
    drawBoard();
  });
  $('flip').addEventListener('click', () => {
    board.toggleOrientation();
    drawClocks();
    drawBoard();
  });
  $('nav-first').addEventListener('click', () => goTo(0));
  $('nav-back').addEventListener('click', () => goTo(state.tree.ply - 1));
  $('nav-forward').addEventListener('click', () => goTo(state.tree.ply + 1));
  $('nav-last').addEventListener('click', () => goTo(state.tree.length));
  $('moves').addEventListener('click', event => {
    const button = event.target.closest('button[data-node]');
    const node = button && state.tree.byId(Number(button.dataset.node));
    if (node)
      goToNode(node);
  });
  $('line-promote').addEventListener('click', () => {
    state.analysisTree.promote(state.analysisTree.node);
    drawBoard();
  });
  $('line-main').addEventListener('click', () => {
    state.analysisTree.makeMainline(state.analysisTree.node);
    drawBoard();
  });
  $('line-delete').addEventListener('click', () => {
    state.analysisTree.remove(state.analysisTree.node);
    afterStep();
  });
  document.addEventListener('keydown', onKey);
  for (const id of ['multipv', 'wdl', 'threads', 'hash'])
    $(id).addEventListener('change', () => {
      saveSoon();
      if (state.mode === 'analyse' && state.analysing)
        startAnalysis();
    });
  $('analyse-toggle').addEventListener('click', () => (state.analysing ? stopAnalysis() : startAnalysis()));
  $('game-analysis').addEventListener('click', analyseGame);
  $('edit-board').addEventListener('click', openEditor);
  $('editor-done').addEventListener('click', () => closeEditor(true));
  $('editor-cancel').addEventListener('click', () => closeEditor(false));
  editor = new BoardEditor(board, $);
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
  $('recent-load').addEventListener('click', () => {
    const entry = (state.recent || [])[Number($('recent').value)];
    if (entry)
      loadPgnText(entry.pgn);
  });
  $('pgn-copy').addEventListener('click', () => copyText(currentPgn(), 'PGN'));
  $('pgn-download').addEventListener('click', downloadPgn);
  $('fen-copy').addEventListener('click', () => copyText(fenOf(state.tree.pos), 'FEN'));
  $('fen-form').addEventListener('submit', event => {
    event.preventDefault();
    setFen($('fen').value.trim());
  });
  // A FEN is one line: Enter in its box sets it, as the button does.
  $('fen').addEventListener('keydown', event => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      $('fen-form').requestSubmit();
    }
  });
  for (const id of settingIds)
    $(id).addEventListener('change', saveSoon);
  window.addEventListener('pagehide', () => { if (page.readyDone) store.save(snapshot()); });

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
    premovable: { enabled: true },
    highlight: { lastMove: true, check: true },
    events: { change: () => { if (state.editing) editor.update(); } },
    animation: { duration: 150 },
    drawable: {
      brushes: {
        best: { key: 'best', color: '#15781b', opacity: 0.9, lineWidth: 14 },
        other: { key: 'other', color: '#2f4f9f', opacity: 0.45, lineWidth: 9 },
      },
    },
  });
  page.board = board;
  window.addEventListener('resize', () => {
    board.redrawAll();
    renderReview();
  });
  // The header's line may wrap as the status changes, moving the board.
  new ResizeObserver(boardMoved).observe(document.querySelector('header'));
  wireControls();
  const saved = store.load();
  restoreSettings(saved);
  page.control = { searching: false, stop() {}, command() {}, setOption() {}, search() {} };
  showMode();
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
  const loaded = await loadEngine('engine/', (received, total, sent) => {
    progress.max = total;
    progress.value = received;
    progress.hidden = false;
    // The bytes over the network where the host says them (compressed),
    // else the file's.
    setStatus(sent ? `Downloading the engine: ${mb((received / total) * sent)} of ${mb(sent)} MB ` +
                     `(${mb(total)} MB unpacked)`
      : `Downloading the engine: ${mb(received)} of ${mb(total)} MB`);
    $('board-cover').textContent = `Loading the engine… ${Math.floor((100 * received) / total)}%`;
  });
  page.load = { from: loaded.from, size: loaded.size };
  progress.hidden = true;
  setStatus(loaded.from === 'storage' ? 'Starting the engine (kept in this browser)…' : 'Starting the engine…');
  const engine = await window.Tarnwick({
    wasmBinary: loaded.bytes,
    // Each thread loads the engine's script and its own by these
    // addresses, with their hashes, so from the browser's cache.
    mainScriptUrlOrBlob: loaded.script,
    locateFile: (name, folder) => name === 'tarnwick.worker.js' ? loaded.worker : folder + name,
    onAbort: what => setStatus('The engine stopped: ' + what, true),
    // "quit" ends the engine.
    onExit: code => {
      page.engine = null;
      setStatus(`The engine has ended (status ${code}); reload the page to start it again`, true);
      drawBoard();
    },
  });
  engine.listen(logLine);
  const post = engine.post;
  engine.post = text => {
    page.sent.push(String(text));
    keep(page.sent);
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
  if (!restoreGames(saved))
    newGame();
}

start().catch(error => {
  setStatus('The engine could not be started: ' + error, true);
  page.errors.push(String(error));
});
