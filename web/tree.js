// The game on the page as a tree of moves: a main line with side lines
// branching off anywhere, each move with its comments and annotations
// (NAGs) and each position with the engine's score once it has one. The
// cursor is the position shown; "the line" is the way from the start to
// the cursor and on along the first continuation, which is what the move
// buttons and keys step through. A move that differs from the one that
// follows starts a side line; nothing is deleted unless asked.

import { makeFen } from './vendor/chessops/fen.js';
import { makeSanAndPlay } from './vendor/chessops/san.js';
import { engineUci, legalMove, moveFrom, positionFrom } from './uci.js';

export const fenOf = pos => makeFen(pos.toSetup());
// Placement, side, castling and en passant: what makes positions repeat.
const repetitionKey = pos => fenOf(pos).split(' ').slice(0, 4).join(' ');

let nextId = 1;

export class MoveNode {
  constructor(parent, pos, move = null, uci = '', san = '') {
    this.id = nextId++;
    this.parent = parent;
    this.pos = pos;            // the position after the move (the start at the root)
    this.key = repetitionKey(pos);
    this.move = move;          // chessops move, null at the root
    this.uci = uci;            // as the engine reads it
    this.san = san;
    this.children = [];        // children[0] continues this node's line
    this.comments = [];        // after the move
    this.startingComments = []; // before the move (the first of a side line)
    this.nags = [];
    this.eval = null;          // {score (from White's side), depth} once searched
  }

  get ply() {
    let n = 0;
    for (let node = this; node.parent; node = node.parent)
      n += 1;
    return n;
  }

  // The nodes from the root to this one, the root first.
  path() {
    const nodes = [];
    for (let node = this; node; node = node.parent)
      nodes.push(node);
    return nodes.reverse();
  }
}

export class GameTree {
  // A game from the FEN; throws for a FEN that is no legal position.
  constructor(fen, chess960 = false) {
    const start = positionFrom(fen);
    if (!start)
      throw new Error('no legal position: ' + fen);
    this.startFen = fenOf(start);
    this.chess960 = chess960;
    this.root = new MoveNode(null, start);
    this.node = this.root;       // the position shown
    this.headers = new Map();    // PGN headers kept from a loaded game
    this.comments = [];          // comments before the first move
    this.outcome = null;         // {result, reason} set from outside (resignation, a flag, agreement)
    this.changes = 0;            // counts every change of the moves, for those who keep results about them
  }

  get start() { return this.root.pos; }
  get pos() { return this.node.pos; }
  get ply() { return this.node.ply; }

  // The line through the cursor, root first: the way to it, then on along
  // the first continuations.
  line() {
    const nodes = this.node.path();
    for (let n = this.node; n.children.length;) {
      n = n.children[0];
      nodes.push(n);
    }
    return nodes;
  }

  // The main line, root first.
  mainline() {
    const nodes = [this.root];
    for (let n = this.root; n.children.length;) {
      n = n.children[0];
      nodes.push(n);
    }
    return nodes;
  }

  isMainline(node) {
    for (let n = node; n.parent; n = n.parent)
      if (n.parent.children[0] !== n)
        return false;
    return true;
  }

  // The line's moves and positions (positions[i] is the one after i moves).
  get moves() { return this.line().slice(1); }
  get positions() { return this.line().map(n => n.pos); }
  get length() { return this.line().length - 1; }
  get atEnd() { return !this.node.children.length; }

  goTo(ply) {
    const line = this.line();
    this.node = line[Math.max(0, Math.min(line.length - 1, ply))];
    return this.node.ply;
  }

  goToNode(node) { this.node = node; }

  byId(id) {
    const todo = [this.root];
    while (todo.length) {
      const n = todo.pop();
      if (n.id === id)
        return n;
      todo.push(...n.children);
    }
    return null;
  }

  // Plays a move ({from, to, promotion?}) at the position shown and goes
  // there: 'forward' when it is a continuation already in the tree, 'new'
  // when it continues a position that had none, 'side' when it starts a
  // side line; null when it is illegal there.
  play(move) {
    const pos = this.pos;
    const legal = legalMove(pos, move);
    if (!legal)
      return null;
    const uci = engineUci(pos, legal, this.chess960);
    const known = this.node.children.find(c => c.uci === uci);
    if (known) {
      this.node = known;
      return 'forward';
    }
    const next = pos.clone();
    const san = makeSanAndPlay(next, legal);
    const child = new MoveNode(this.node, next, legal, uci, san);
    const how = this.node.children.length ? 'side' : 'new';
    this.node.children.push(child);
    this.node = child;
    this.changes += 1;
    if (this.isMainline(child))
      this.mainlineChanged();
    return how;
  }

  // Plays a move given in the engine's notation; as play().
  playUci(uci) {
    const move = moveFrom(this.pos, uci);
    return move ? this.play(move) : null;
  }

  // The side line through `node` becomes its parent's first continuation.
  promote(node) {
    const parent = node.parent;
    if (!parent)
      return false;
    let branch = node;
    while (branch.parent && branch.parent.children[0] === branch)
      branch = branch.parent;
    if (!branch.parent)
      return false;
    const siblings = branch.parent.children;
    siblings.splice(siblings.indexOf(branch), 1);
    siblings.unshift(branch);
    this.changes += 1;
    if (this.isMainline(branch.parent))
      this.mainlineChanged();
    return true;
  }

  // The line through `node` becomes the main line.
  makeMainline(node) {
    let moved = false;
    while (!this.isMainline(node) && this.promote(node))
      moved = true;
    return moved;
  }

  // Removes `node` and everything after it; the cursor goes to its parent
  // when it was there.
  remove(node) {
    const parent = node.parent;
    if (!parent)
      return false;
    let inside = false;
    for (let n = this.node; n; n = n.parent)
      if (n === node)
        inside = true;
    const onMainline = this.isMainline(node);
    parent.children.splice(parent.children.indexOf(node), 1);
    if (inside)
      this.node = parent;
    if (onMainline)
      this.mainlineChanged();
    this.changes += 1;
    return true;
  }

  // The main line is another game now: a result given from outside (an
  // outcome, or the Result and Termination a loaded game came with) no
  // longer describes it. Side lines leave it alone.
  mainlineChanged() {
    this.outcome = null;
    this.headers.delete('Result');
    this.headers.delete('Termination');
  }

  // The engine's moves (UCI) from the start up to the position shown, or
  // up to `ply` along the line.
  uciMoves(ply = this.ply) { return this.line().slice(1, ply + 1).map(n => n.uci); }

  // How the game stands at `node` (default: the position shown), or after
  // `ply` moves along the line: {result: '1-0' | '0-1' | '1/2-1/2',
  // reason} when it is over by the rules, else null.
  end(at = this.node) {
    const node = typeof at === 'number' ? this.line()[at] : at;
    const pos = node.pos;
    if (pos.isCheckmate()) {
      const white = pos.turn === 'black';
      return { result: white ? '1-0' : '0-1', reason: `Checkmate: ${white ? 'White' : 'Black'} wins` };
    }
    if (pos.isStalemate())
      return { result: '1/2-1/2', reason: 'Stalemate: a draw' };
    if (pos.isInsufficientMaterial())
      return { result: '1/2-1/2', reason: 'Draw: neither side has the material to mate' };
    if (pos.halfmoves >= 100)
      return { result: '1/2-1/2', reason: 'Draw by the fifty-move rule' };
    let seen = 0;
    for (let n = node; n; n = n.parent)
      if (n.key === node.key)
        seen += 1;
    if (seen >= 3)
      return { result: '1/2-1/2', reason: 'Draw by threefold repetition' };
    return null;
  }

  // The game's result and why: the rules' at the main line's last
  // position, or the outcome set from outside, else '*'.
  result() {
    const main = this.mainline();
    return this.end(main[main.length - 1]) || this.outcome || { result: '*', reason: '' };
  }

  // The tree as plain data (for storage), and back.
  toJSON() {
    const save = n => {
      const out = { u: n.uci };
      if (n.comments.length)
        out.c = n.comments;
      if (n.startingComments.length)
        out.s = n.startingComments;
      if (n.nags.length)
        out.n = n.nags;
      if (n.eval)
        out.e = n.eval;
      if (n.children.length)
        out.k = n.children.map(save);
      return out;
    };
    const root = save(this.root);
    return { fen: this.startFen, chess960: this.chess960, headers: [...this.headers], comments: this.comments,
             outcome: this.outcome, root, cursor: this.node.path().slice(1).map(n => n.parent.children.indexOf(n)) };
  }

  static fromJSON(data) {
    const tree = new GameTree(data.fen, data.chess960);
    tree.headers = new Map(data.headers || []);
    tree.comments = data.comments || [];
    tree.outcome = data.outcome || null;
    const load = (node, saved) => {
      node.comments = saved.c || [];
      node.startingComments = saved.s || [];
      node.nags = saved.n || [];
      node.eval = saved.e || null;
      for (const child of saved.k || []) {
        tree.node = node;
        if (!tree.playUci(child.u))
          throw new Error(`the stored move ${child.u} is not legal`);
        load(tree.node, child);
      }
    };
    load(tree.root, data.root);
    tree.node = tree.root;
    for (const i of data.cursor || []) {
      if (!tree.node.children[i])
        break;
      tree.node = tree.node.children[i];
    }
    return tree;
  }
}
