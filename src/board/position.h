#ifndef BOARD_POSITION_H_INCLUDED
#define BOARD_POSITION_H_INCLUDED

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "board/types.h"
#include "eval/psqt.h"
#include "nnue/nnue_accumulator.h"

namespace Velloran {

class Thread;

// Pieces changed by the move that led to a state, for the network's
// incremental update. Entry i: piece[i] left from[i] and arrived on to[i];
// SQUARE_NONE as origin marks a piece that comes into being (a promoted
// piece), as destination a piece that disappears (a captured piece, a
// promoting pawn). Entry 0 is always the moving piece (the king when
// castling).
struct DirtyPiece {
    int count;
    Piece piece[3];
    Square from[3];
    Square to[3];
};

// Per-ply record of everything that cannot be recomputed cheaply when a move
// is taken back. The fields up to enPassantSquare are copied into the next
// state by a move; the others are recomputed.
struct StateInfo {
    // Copied when making a move
    Key pawnKey;
    Key materialKey;
    Value nonPawnMaterial[COLOR_NB];
    int castlingRights;
    int halfmoveClock;
    int pliesSinceNull;
    Square enPassantSquare;

    // Recomputed when making a move (a null move copies up to repetition)
    Key key;
    Bitboard checkers;
    StateInfo* previous;
    Bitboard kingBlockers[COLOR_NB];
    Bitboard pinners[COLOR_NB];
    Bitboard checkSquares[PIECE_TYPE_NB];
    Piece captured;
    int repetition;

    // Network input sums of this position and the pieces that the move
    // leading here changed.
    alignas(64) NetworkAccumulator accumulator;
    DirtyPiece dirty;
};

// The game history of the command loop: one state per move played. A deque
// keeps the addresses of earlier states stable while new ones are added.
using StateListPtr = std::unique_ptr<std::deque<StateInfo>>;

namespace Zobrist {
extern Key psq[PIECE_NB][SQUARE_NB];
extern Key enpassant[FILE_NB];
extern Key castling[CASTLING_RIGHT_NB];
extern Key side;
extern Key noPawns;
} // namespace Zobrist

// Cuckoo tables of the reversible moves, for upcoming-repetition detection.
constexpr int CuckooSize = 8192;
extern Key cuckoo[CuckooSize];
extern Move cuckooMove[CuckooSize];
constexpr int H1(Key h) { return int(h & 0x1FFF); }
constexpr int H2(Key h) { return int((h >> 16) & 0x1FFF); }

// The board: piece placement as a piece per square and as bitboards by type
// and colour, piece counts, castling data, side to move, the incrementally
// kept piece-square score and the current state record.
class Position {
public:
    // Fills the hash keys and the cuckoo tables (after Bitboards::init).
    static void init();

    // Checks a FEN text for problems the engine cannot play from: a wrong
    // number of kings, the side not to move in check, pawns on the first or
    // last rank, too many pieces, castling rights without their rook, plus
    // malformed fields. Returns true if the text is usable; otherwise false
    // with a message in *why (when why is given).
    static bool is_valid_fen(const std::string& fen, bool isChess960, std::string* why = nullptr);

    // The FEN text without its castling rights whose king and rook are not
    // in place: a stale right of a pasted position. In place means the king
    // on its first rank with a rook on the side named, and in standard chess
    // (not isChess960) the king on e1 or e8 with the rook in its corner. The
    // rest of the text is kept as it is, and so are letters that are no
    // castling right at all. *dropped (when given) names each right dropped
    // and why, or is empty when none was.
    static std::string drop_stale_castling(const std::string& fen, bool isChess960, std::string* dropped = nullptr);

    Position() = default;
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    // Sets the position from a FEN text; si becomes the root state. Never
    // reads or writes out of bounds, whatever the text.
    Position& set(const std::string& fenStr, bool isChess960, StateInfo* si, Thread* th);
    // A position with the material of an endgame code such as "KBNvK", the
    // side before the 'v' (the strong side) having colour c; only its
    // material key is meaningful.
    Position& set(const std::string& code, Color c, StateInfo* si);
    std::string fen() const;

    // Mirrors the position: colours and ranks swapped. The history is cut.
    void flip();

    // Counter incremented by every do_move (the owning thread's node count).
    // Kept across set(); null means nodes are not counted. Only the thread
    // using this position may write it.
    void set_node_counter(std::atomic<std::uint64_t>* counter) { nodeCounter = counter; }

    // Piece placement
    Bitboard pieces(PieceType pt = ALL_PIECES) const { return byType[pt]; }
    Bitboard pieces(PieceType pt1, PieceType pt2) const { return byType[pt1] | byType[pt2]; }
    Bitboard pieces(Color c) const { return byColor[c]; }
    Bitboard pieces(Color c, PieceType pt) const { return byColor[c] & byType[pt]; }
    Bitboard pieces(Color c, PieceType pt1, PieceType pt2) const { return byColor[c] & (byType[pt1] | byType[pt2]); }
    Piece piece_on(Square s) const {
        assert(is_ok(s));
        return board[s];
    }
    bool empty(Square s) const { return piece_on(s) == NO_PIECE; }
    Piece moved_piece(Move m) const { return piece_on(from_sq(m)); }
    Square ep_square() const { return st->enPassantSquare; }
    // Number of pieces of a code; code 0 counts all white pieces, 8 all black.
    int piece_count(Piece pc) const { return pieceCount[pc]; }
    template <PieceType Pt>
    int count(Color c) const { return pieceCount[make_piece(c, Pt)]; }
    template <PieceType Pt>
    int count() const { return count<Pt>(WHITE) + count<Pt>(BLACK); }
    template <PieceType Pt>
    Square square(Color c) const {
        assert(count<Pt>(c) == 1);
        return lsb(pieces(c, Pt));
    }

    // Castling
    int castling_rights() const { return st->castlingRights; }
    CastlingRights castling_rights(Color c) const { return c & CastlingRights(st->castlingRights); }
    bool can_castle(CastlingRights cr) const { return st->castlingRights & cr; }
    bool castling_impeded(CastlingRights cr) const {
        assert(cr == CR_WHITE_KING || cr == CR_WHITE_QUEEN || cr == CR_BLACK_KING || cr == CR_BLACK_QUEEN);
        return pieces() & castlingPath[cr];
    }
    Square castling_rook_square(CastlingRights cr) const {
        assert(cr == CR_WHITE_KING || cr == CR_WHITE_QUEEN || cr == CR_BLACK_KING || cr == CR_BLACK_QUEEN);
        return castlingRookSquare[cr];
    }

    // Checking
    Bitboard checkers() const { return st->checkers; }
    Bitboard blockers_for_king(Color c) const { return st->kingBlockers[c]; }
    Bitboard pinners(Color c) const { return st->pinners[c]; }
    Bitboard check_squares(PieceType pt) const { return st->checkSquares[pt]; }

    // Pieces of both colours attacking a square
    Bitboard attackers_of(Square s) const { return attackers_of(s, pieces()); }
    Bitboard attackers_of(Square s, Bitboard occupied) const;

    // Properties of moves
    bool legal(Move m) const;
    bool pseudo_legal(Move m) const;
    bool capture(Move m) const {
        assert(is_ok(m));
        return (!empty(to_sq(m)) && type_of(m) != MOVE_CASTLING) || type_of(m) == MOVE_EN_PASSANT;
    }
    bool capture_or_promotion(Move m) const {
        assert(is_ok(m));
        return type_of(m) != MOVE_NORMAL ? type_of(m) != MOVE_CASTLING : !empty(to_sq(m));
    }
    bool gives_check(Move m) const;
    Piece captured_piece() const { return st->captured; }

    // Doing and undoing moves
    void do_move(Move m, StateInfo& newSt);
    void do_move(Move m, StateInfo& newSt, bool givesCheck);
    void undo_move(Move m);
    void make_null_move(StateInfo& newSt);
    void unmake_null_move();

    // Re-reads the keys of the earlier states from the state chain, after the
    // current state was replaced by a copy whose predecessors lie elsewhere
    // (a search thread's root, taken over from the game history).
    void reload_history();

    // Static exchange evaluation: does m gain at least threshold?
    bool see_ge(Move m, Value threshold = ValueZero) const;

    // Hash keys
    Key key() const { return adjust_key50(st->key); }
    Key key_after_move(Move m) const;
    Key material_key() const { return st->materialKey; }
    Key pawn_key() const { return st->pawnKey; }

    // Other properties of the position
    Color side_to_move() const { return sideToMove; }
    int game_ply() const { return gamePly; }
    bool is_chess960() const { return chess960; }
    Thread* this_thread() const { return thread; }
    bool is_draw(int ply) const;
    bool has_game_cycle(int ply) const;
    int rule50_count() const { return st->halfmoveClock; }
    Score psq_sum() const { return psq; }
    Value non_pawn_material(Color c) const { return st->nonPawnMaterial[c]; }
    Value non_pawn_material() const { return non_pawn_material(WHITE) + non_pawn_material(BLACK); }
    bool opposite_bishops() const {
        return count<BISHOP>(WHITE) == 1 && count<BISHOP>(BLACK) == 1 &&
               bool(pieces(WHITE, BISHOP) & DarkSquares) != bool(pieces(BLACK, BISHOP) & DarkSquares);
    }

    // Network support
    StateInfo* state() const { return st; }

    // Board manipulation, used by set(), do_move() and tools that build
    // positions piece by piece.
    void put_piece(Piece pc, Square s);
    void remove_piece(Square s);

private:
    void set_castling_right(Color c, Square rfrom);
    void set_state(StateInfo* si) const;
    void set_check_info(StateInfo* si) const;

    void move_piece(Square from, Square to);
    template <bool Do>
    void do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto);
    Key adjust_key50(Key k) const {
        return st->halfmoveClock < 14 ? k : k ^ make_key((st->halfmoveClock - 14) / 8);
    }
    void update_slider_blockers(Color c) const;
    void record_state();
    bool history_reaches(int distance) const {
        return historyLength <= HistoryCapacity && distance < historyLength;
    }

    // The keys and repetition distances of the states of the current line,
    // oldest first, in one block of memory: the repetition checks read them
    // here instead of following the states' links, which lie a network
    // accumulator apart. States past the capacity are not recorded; the
    // checks then follow the links.
    static constexpr int HistoryCapacity = 512;
    Key historyKeys[HistoryCapacity];
    int historyRepetition[HistoryCapacity];
    int historyLength = 0;

    // Data members
    Piece board[SQUARE_NB];
    Bitboard byType[PIECE_TYPE_NB];
    Bitboard byColor[COLOR_NB];
    int pieceCount[PIECE_NB];
    int castlingMask[SQUARE_NB];
    Square castlingRookSquare[CASTLING_RIGHT_NB];
    Bitboard castlingPath[CASTLING_RIGHT_NB];
    Thread* thread;
    StateInfo* st;
    int gamePly;
    Color sideToMove;
    Score psq;
    bool chess960;
    std::atomic<std::uint64_t>* nodeCounter = nullptr;
};

// The board, FEN, key and checkers of the "d" command's display (no final
// newline).
std::ostream& operator<<(std::ostream& os, const Position& pos);

inline Bitboard Position::attackers_of(Square s, Bitboard occupied) const {
    return (pawn_attacks_bb(BLACK, s) & pieces(WHITE, PAWN)) | (pawn_attacks_bb(WHITE, s) & pieces(BLACK, PAWN)) |
           (attacks_bb<KNIGHT>(s) & pieces(KNIGHT)) | (attacks_bb<ROOK>(s, occupied) & pieces(ROOK, QUEEN)) |
           (attacks_bb<BISHOP>(s, occupied) & pieces(BISHOP, QUEEN)) | (attacks_bb<KING>(s) & pieces(KING));
}

inline void Position::put_piece(Piece pc, Square s) {
    board[s] = pc;
    byType[ALL_PIECES] |= byType[type_of(pc)] |= s;
    byColor[color_of(pc)] |= s;
    pieceCount[pc]++;
    pieceCount[make_piece(color_of(pc), ALL_PIECES)]++;
    psq += PSQT::psq[pc][s];
}

inline void Position::remove_piece(Square s) {
    const Piece pc = board[s];
    byType[ALL_PIECES] ^= s;
    byType[type_of(pc)] ^= s;
    byColor[color_of(pc)] ^= s;
    board[s] = NO_PIECE;
    pieceCount[pc]--;
    pieceCount[make_piece(color_of(pc), ALL_PIECES)]--;
    psq -= PSQT::psq[pc][s];
}

inline void Position::move_piece(Square from, Square to) {
    const Piece pc = board[from];
    const Bitboard fromTo = from | to;
    byType[ALL_PIECES] ^= fromTo;
    byType[type_of(pc)] ^= fromTo;
    byColor[color_of(pc)] ^= fromTo;
    board[from] = NO_PIECE;
    board[to] = pc;
    psq += PSQT::psq[pc][to] - PSQT::psq[pc][from];
}

inline void Position::do_move(Move m, StateInfo& newSt) { do_move(m, newSt, gives_check(m)); }

} // namespace Velloran

#endif // #ifndef BOARD_POSITION_H_INCLUDED
