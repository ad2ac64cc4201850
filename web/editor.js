// The board editor: pieces dragged onto the board from two rows of spares
// and off it to take them away, the side to move and the castling rights
// chosen, and the FEN shown with what keeps its position from being
// played. It borrows the page's board while it is open.

import { INITIAL_FEN } from './vendor/chessops/fen.js';
import { droppedNotice, readFen, setupProblem } from './fenbox.js';

const castlingLetters = ['K', 'Q', 'k', 'q'];
const colorName = c => (c === 'white' ? 'White' : 'Black');

export class BoardEditor {
  // board: the chessground board; $: the page's elements by id.
  constructor(board, $) {
    this.board = board;
    this.$ = $;
    this.spares();
    $('editor-clear').addEventListener('click', () => {
      board.set({ fen: '8/8/8/8/8/8/8/8' });
      this.update();
    });
    $('editor-start').addEventListener('click', () => {
      board.set({ fen: INITIAL_FEN.split(' ')[0] });
      $('editor-turn').value = 'w';
      for (const l of castlingLetters)
        $('castle-' + l).checked = true;
      this.update();
    });
    for (const id of ['editor-turn', ...castlingLetters.map(l => 'castle-' + l)])
      $(id).addEventListener('change', () => this.update());
  }

  // The FEN of what the editor shows.
  fen() {
    const $ = this.$;
    const castling = castlingLetters.filter(l => $('castle-' + l).checked).join('') || '-';
    return `${this.board.getFen()} ${$('editor-turn').value} ${castling} - 0 1`;
  }

  update() {
    const $ = this.$;
    const fen = this.fen();
    const problem = setupProblem(fen);
    const read = readFen(fen);
    $('editor-fen').textContent = read.fen || fen;
    $('editor-problem').textContent = problem || droppedNotice(read.dropped || []) || 'A position to analyse.';
    $('editor-problem').classList.toggle('error', !!problem);
    $('editor-done').disabled = !!problem;
  }

  // Starts from the position of `fen`: its pieces free to move anywhere.
  open(fen) {
    const fields = fen.split(' ');
    this.$('editor-turn').value = fields[1];
    for (const l of castlingLetters)
      this.$('castle-' + l).checked = fields[2].includes(l);
    this.board.set({ fen: fields[0], lastMove: undefined, check: false, turnColor: 'white',
                     movable: { free: true, color: 'both', dests: new Map() }, draggable: { deleteOnDropOff: true } });
    this.update();
  }

  // Gives the board back to the page; returns the FEN edited.
  close() {
    const fen = this.fen();
    this.board.set({ movable: { free: false }, draggable: { deleteOnDropOff: false } });
    return fen;
  }

  spares() {
    for (const color of ['white', 'black']) {
      const box = this.$('spare-' + color);
      for (const role of ['king', 'queen', 'rook', 'bishop', 'knight', 'pawn']) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'spare-piece';
        b.dataset.role = role;
        b.dataset.color = color;
        b.title = `${colorName(color)} ${role}: drag it onto the board`;
        const img = document.createElement('piece');
        img.className = `${role} ${color}`;
        b.appendChild(img);
        const drag = event => {
          event.preventDefault();
          this.board.dragNewPiece({ role, color }, event, true);
        };
        b.addEventListener('mousedown', drag);
        b.addEventListener('touchstart', drag, { passive: false });
        box.appendChild(b);
      }
    }
  }
}
