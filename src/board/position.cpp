#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "board/movegen.h"
#include "board/xorshift.h"
#include "notation.h"

namespace Velloran {

namespace Zobrist {
// Normally indexed by piece and square; the material key reuses the same numbers with a piece
// count in place of the square.
Key psq[PIECE_NB][SQUARE_NB];
Key enpassant[FILE_NB];
// Indexed by the whole set of rights, so one number covers each combination.
Key castling[CASTLING_RIGHT_NB];
Key side;
Key noPawns;
} // namespace Zobrist

// Parallel tables: cuckooMove[i] is the move whose key difference is cuckoo[i]. An entry sits at
// either H1 or H2 of its key, so a lookup has two slots to test.
Key cuckoo[CuckooSize];
Move cuckooMove[CuckooSize];

namespace {

constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Limits for the counters of a FEN, so that later arithmetic cannot overflow.
constexpr long MaxCounter = 1000000;

// Reads an optional non-negative counter; returns false if text is present
// but is not a plain number.
bool read_counter(std::istringstream& ss, long& value, bool& present) {
    std::string word;
    // A missing word counts as success with present false, which lets the caller tell an omitted
    // counter from a bad one.
    present = bool(ss >> word);
    value = 0;
    if (!present)
        return true;
    // Nine digits at most keep the value within a 32-bit long, since 999999999 still fits, so stol
    // cannot throw for range. A sign is not a digit, so "-1" is refused.
    if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), ::isdigit))
        return false;
    value = std::stol(word);
    return true;
}

// Reads a FEN's piece placement into board; false with a message in *why
// when it is not eight ranks of eight squares of known pieces.
bool read_placement(const std::string& placement, Piece board[SQUARE_NB], std::string* why) {
    auto fail = [why](const std::string& msg) {
        if (why)
            *why = msg;
        return false;
    };
    std::fill(board, board + SQUARE_NB, NO_PIECE);
    int rank = 7, file = 0;
    for (char c : placement) {
        if (c == '/') {
            if (file != 8 || rank == 0)
                return fail("piece placement must have eight ranks of eight squares");
            --rank, file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8)
                return fail("piece placement must have eight ranks of eight squares");
        } else {
            const char* p = std::strchr(PieceToChar, c);
            if (!p || c == ' ')
                return fail(std::string("invalid character '") + c + "' in piece placement");
            if (file > 7)
                return fail("piece placement must have eight ranks of eight squares");
            board[make_square(File(file), Rank(rank))] = Piece(p - PieceToChar);
            ++file;
        }
    }
    if (rank != 0 || file != 8)
        return fail("piece placement must have eight ranks of eight squares");
    return true;
}

bool is_castling_letter(char c) {
    const char up = char(std::toupper(static_cast<unsigned char>(c)));
    return up == 'K' || up == 'Q' || (up >= 'A' && up <= 'H');
}

// Why the castling letter c (K, Q or a file letter, in the case of its
// colour) has no king and rook in place on board, or the empty text when
// it has: the king on its colour's first rank, and a rook of that colour on
// the same rank on the side of the king that the letter names. In standard
// chess (standardSquares) the king must stand on the e-file and the rook in
// its corner, the only places castling starts from there.
std::string castling_problem(const Piece board[SQUARE_NB], char c, bool standardSquares) {
    const Color color = std::islower(static_cast<unsigned char>(c)) ? BLACK : WHITE;
    const char up = char(std::toupper(static_cast<unsigned char>(c)));
    const Piece rook = make_piece(color, ROOK), king = make_piece(color, KING);
    const Rank r1 = relative_rank(color, RANK_1);
    const std::string name = color == WHITE ? "white" : "black";
    const std::string right = std::string("castling right '") + c + "'";

    File kf = FILE_NB;
    for (File f = FILE_A; f <= FILE_H; ++f)
        if (board[make_square(f, r1)] == king)
            kf = f;
    if (kf == FILE_NB)
        return right + " but the " + name + " king is not on its first rank";

    if (standardSquares) {
        if (kf != FILE_E)
            return right + " but the " + name + " king is not on " + UCI::square(make_square(FILE_E, r1));
        const bool kingSide = up == 'K' || up == 'H';
        if (!kingSide && up != 'Q' && up != 'A')
            return right + ": no castling from that file in standard chess";
        const Square corner = make_square(kingSide ? FILE_H : FILE_A, r1);
        return board[corner] == rook ? std::string()
                                     : right + " without its " + name + " rook on " + UCI::square(corner);
    }

    bool found = false;
    if (up == 'K')
        for (File f = FILE_H; f > kf && !found; --f)
            found = board[make_square(f, r1)] == rook;
    else if (up == 'Q')
        for (File f = FILE_A; f < kf && !found; ++f)
            found = board[make_square(f, r1)] == rook;
    else
        found = File(up - 'A') != kf && board[make_square(File(up - 'A'), r1)] == rook;
    return found ? std::string() : right + " without its " + name + " rook on the first rank";
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up tables

void Position::init() {
    // The fixed seed gives the same keys in every run. The order of the draws below is part of the
    // result: adding or moving one changes all the numbers drawn after it.
    Xorshift64Star rng(1070372);

    for (Piece pc : Pieces)
        for (Square s = SQ_A1; s <= SQ_H8; ++s)
            Zobrist::psq[pc][s] = rng.rand<Key>();

    for (File f = FILE_A; f <= FILE_H; ++f)
        Zobrist::enpassant[f] = rng.rand<Key>();

    for (int cr = CR_NONE; cr <= CR_ANY; ++cr)
        Zobrist::castling[cr] = rng.rand<Key>();

    Zobrist::side = rng.rand<Key>();
    Zobrist::noPawns = rng.rand<Key>();

    // Every reversible move of a non-pawn piece, stored once for both
    // directions, keyed by the key difference it makes (side included).
    std::fill(std::begin(cuckoo), std::end(cuckoo), 0);
    // NO_MOVE marks a free slot, and the insertion loop below stops on it, so this fill must come
    // before the first insertion.
    std::fill(std::begin(cuckooMove), std::end(cuckooMove), NO_MOVE);
    for (Piece pc : Pieces) {
        if (type_of(pc) == PAWN)
            continue;
        // Starting s2 above s1 visits each pair of squares once. PseudoAttacks must already be
        // filled here, or no moves would be found.
        for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
            for (Square s2 = Square(s1 + 1); s2 <= SQ_H8; ++s2)
                if (PseudoAttacks[type_of(pc)][s1] & s2) {
                    Move move = make_move(s1, s2);
                    // XOR is symmetric, so moving from s1 to s2 and back changes the key by the
                    // same amount, and one entry serves both directions.
                    Key key = Zobrist::psq[pc][s1] ^ Zobrist::psq[pc][s2] ^ Zobrist::side;
                    int i = H1(key);
                    // Cuckoo insertion: put the entry in its slot and pick up what was there. If
                    // that was a real move, it goes to the other of its two slots, perhaps
                    // displacing another, until a free slot is hit. The loop has no other exit, so
                    // a change to the seed, the hash functions or the table size must still let
                    // every key find a place.
                    while (true) {
                        std::swap(cuckoo[i], key);
                        std::swap(cuckooMove[i], move);
                        if (move == NO_MOVE)
                            break;
                        i = (i == H1(key)) ? H2(key) : H1(key);
                    }
                }
    }
}

// ---------------------------------------------------------------------------
// Validation of FEN text

std::string Position::drop_stale_castling(const std::string& fenStr, bool isChess960, std::string* dropped) {
    if (dropped)
        dropped->clear();

    // The fields and the blanks between them, so that the text is kept as it
    // was apart from the castling field.
    std::vector<std::pair<std::size_t, std::size_t>> fields; // start, length
    for (std::size_t i = 0; i < fenStr.size();) {
        if (std::isspace(static_cast<unsigned char>(fenStr[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < fenStr.size() && !std::isspace(static_cast<unsigned char>(fenStr[i])))
            ++i;
        fields.emplace_back(start, i - start);
    }
    Piece board[SQUARE_NB];
    if (fields.size() < 3 || !read_placement(fenStr.substr(fields[0].first, fields[0].second), board, nullptr))
        return fenStr;
    const std::string castling = fenStr.substr(fields[2].first, fields[2].second);
    if (castling == "-")
        return fenStr;

    std::string kept, reasons;
    for (char c : castling) {
        // Letters that are no castling right at all are kept, for the check
        // of the whole text to refuse.
        const std::string problem = is_castling_letter(c) ? castling_problem(board, c, !isChess960) : std::string();
        if (problem.empty())
            kept += c;
        else
            reasons += (reasons.empty() ? "" : "; ") + problem;
    }
    if (reasons.empty())
        return fenStr;
    if (dropped)
        *dropped = reasons;
    return fenStr.substr(0, fields[2].first) + (kept.empty() ? "-" : kept)
         + fenStr.substr(fields[2].first + fields[2].second);
}

bool Position::is_valid_fen(const std::string& fenStr, bool isChess960, std::string* why) {
    auto fail = [why](const std::string& msg) {
        if (why)
            *why = msg;
        return false;
    };

    std::istringstream ss(fenStr);
    std::string placement, sideField, castlingField, epField;
    if (!(ss >> placement))
        return fail("empty FEN");

    // 1. Piece placement: eight ranks of eight squares each.
    Piece board[SQUARE_NB];
    if (!read_placement(placement, board, why))
        return false;

    int kings[COLOR_NB] = {}, total[COLOR_NB] = {};
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        const Piece pc = board[s];
        if (pc == NO_PIECE)
            continue;
        total[color_of(pc)]++;
        if (type_of(pc) == KING)
            kings[color_of(pc)]++;
        if (type_of(pc) == PAWN && (rank_of(s) == RANK_1 || rank_of(s) == RANK_8))
            return fail("pawn on the first or last rank (" + UCI::square(s) + ")");
    }
    if (total[WHITE] + total[BLACK] > 32)
        return fail("more than 32 pieces");
    for (Color c : {WHITE, BLACK}) {
        const std::string name = c == WHITE ? "white" : "black";
        if (kings[c] == 0)
            return fail("no " + name + " king");
        if (kings[c] > 1)
            return fail("more than one " + name + " king");
        if (total[c] > 16)
            return fail("more than 16 " + name + " pieces");
    }

    // 2. Side to move
    if (!(ss >> sideField))
        return fail("missing side to move");
    if (sideField != "w" && sideField != "b")
        return fail("side to move must be 'w' or 'b'");

    // 3. Castling rights: the rook must stand on its colour's first rank, on
    //    the side of the king that the letter names, with the king on that
    //    rank too.
    if (ss >> castlingField && castlingField != "-") {
        for (char c : castlingField) {
            if (!is_castling_letter(c))
                return fail(std::string("invalid castling letter '") + c + "'");
            const std::string problem = castling_problem(board, c, false);
            if (!problem.empty())
                return fail(problem);
        }
    }

    // 4. En passant: '-' or a square on the sixth (white to move) or third
    //    rank. A square that does not fit the position is dropped by set().
    if (ss >> epField && epField != "-") {
        const char rankChar = sideField == "w" ? '6' : '3';
        if (epField.size() != 2 || epField[0] < 'a' || epField[0] > 'h' || epField[1] != rankChar)
            return fail("invalid en-passant square '" + epField + "'");
    }

    // 5. Counters, both optional
    long value;
    bool present;
    if (!read_counter(ss, value, present))
        return fail("the fifty-move counter must be a non-negative number");
    if (present && !read_counter(ss, value, present))
        return fail("the move number must be a non-negative number");

    // 6. The side that has just moved must not be left in check.
    StateInfo st;
    Position pos;
    pos.set(fenStr, isChess960, &st, nullptr);
    const Color them = ~pos.side_to_move();
    if (pos.attackers_of(pos.square<KING>(them)) & pos.pieces(pos.side_to_move()))
        return fail("the side not to move is in check");

    return true;
}

// ---------------------------------------------------------------------------
// Setting up from FEN

Position& Position::set(const std::string& fenStr, bool isChess960, StateInfo* si, Thread* th) {
    // Everything is cleared here, not just at construction, because the object may be reused and
    // because the fallback below enters set() again after some pieces have been placed.
    std::fill(std::begin(board), std::end(board), NO_PIECE);
    std::fill(std::begin(byType), std::end(byType), 0);
    std::fill(std::begin(byColor), std::end(byColor), 0);
    std::fill(std::begin(pieceCount), std::end(pieceCount), 0);
    std::fill(std::begin(castlingMask), std::end(castlingMask), 0);
    std::fill(std::begin(castlingRookSquare), std::end(castlingRookSquare), SQ_A1);
    std::fill(std::begin(castlingPath), std::end(castlingPath), 0);
    thread = nullptr;
    gamePly = 0;
    sideToMove = WHITE;
    psq = SCORE_ZERO;
    chess960 = false;
    // Zeroing the whole state also cuts its link to earlier states and resets the repetition and
    // null-move counters, so the position starts a new game history.
    std::memset(static_cast<void*>(si), 0, sizeof(StateInfo));
    st = si;

    const size_t n = fenStr.size();
    size_t idx = 0;
    // Past the end of the text this yields a zero character, so a truncated FEN runs through the
    // later steps without reading out of range.
    auto next = [&]() -> char { return idx < n ? fenStr[idx++] : '\0'; };

    // 1. Piece placement, from a8 downwards. Squares off the board are
    //    skipped, so no text can place a piece outside it.
    int sq = SQ_A8;
    while (idx < n && fenStr[idx] != ' ') {
        const char token = fenStr[idx++];
        // A rank ends eight squares on, and '/' then goes back two ranks: from a8 (56) eight files
        // lead to 64, and minus 16 gives 48, which is a7. The digit 0 is a step of nothing, which
        // the material-code form of set() makes use of.
        if (token >= '0' && token <= '9')
            sq += token - '0';
        else if (token == '/')
            sq -= 16;
        else if (const char* p = std::strchr(PieceToChar, token)) {
            // A square reached twice (through '/' on a short rank) keeps
            // its first piece.
            if (token != '\0' && sq >= SQ_A1 && sq <= SQ_H8 && board[sq] == NO_PIECE)
                put_piece(Piece(p - PieceToChar), Square(sq));
            ++sq;
        }
        // Keeps very long runs of digits or slashes from overflowing sq. The limits are far
        // outside the board.
        sq = std::clamp(sq, -1024, 1024);
    }

    // Everything below needs exactly one king of each colour. A text without
    // them gives the start position instead of a board the engine cannot
    // play on; is_valid_fen() lets callers reject such text beforehand.
    if (popcount(pieces(WHITE, KING)) != 1 || popcount(pieces(BLACK, KING)) != 1)
        return set(StartFEN, isChess960, si, th);

    // 2. Side to move, then the separating blank
    if (idx < n && fenStr[idx] == ' ')
        ++idx;
    // Anything other than 'w', including the end of the text, means Black to move.
    sideToMove = next() == 'w' ? WHITE : BLACK;
    next();

    // 3. Castling rights. The rook scans stay on the colour's first rank, and
    //    a right is taken only when its rook is really there with the king on
    //    the same rank.
    while (idx < n && fenStr[idx] != ' ') {
        const char token = fenStr[idx++];
        const Color c = std::islower(static_cast<unsigned char>(token)) ? BLACK : WHITE;
        const char up = char(std::toupper(static_cast<unsigned char>(token)));
        const Piece rook = make_piece(c, ROOK);
        const Rank r1 = relative_rank(c, RANK_1);
        Square rsq = SQUARE_NONE;

        // K and Q take the outermost rook from their edge of the board, while a letter from A to H
        // names the rook's file. Which side the right belongs to is worked out later, in
        // set_castling_right(), from the king and rook squares.
        if (up == 'K') {
            for (File f = FILE_H; f >= FILE_A && rsq == SQUARE_NONE; --f)
                if (piece_on(make_square(f, r1)) == rook)
                    rsq = make_square(f, r1);
        } else if (up == 'Q') {
            for (File f = FILE_A; f <= FILE_H && rsq == SQUARE_NONE; ++f)
                if (piece_on(make_square(f, r1)) == rook)
                    rsq = make_square(f, r1);
        } else if (up >= 'A' && up <= 'H')
            rsq = make_square(File(up - 'A'), r1);

        // A file letter gives a square without looking at it, so the rook is checked here for all
        // three forms.
        if (rsq != SQUARE_NONE && piece_on(rsq) == rook && rank_of(square<KING>(c)) == r1)
            set_castling_right(c, rsq);
    }

    // 4. En-passant square, kept only if a capture is really possible.
    st->enPassantSquare = SQUARE_NONE;
    if (idx < n && fenStr[idx] == ' ')
        ++idx;
    const char col = next();
    // A '-' or a missing field matches no file and leaves the square at SQUARE_NONE.
    if (col >= 'a' && col <= 'h') {
        const char row = next();
        if ((row == '6' && sideToMove == WHITE) || (row == '3' && sideToMove == BLACK)) {
            // For e6 with White to move, up is north: a white pawn must stand on d5 or f5, a black
            // pawn on e5, and e6 and e7 must be empty. The attack set of a black pawn on e6 gives
            // exactly the squares from which white pawns capture there. Dropping an unusable
            // square matters for hashing, since set_state() would otherwise give the same position
            // a different key.
            const Square ep = make_square(File(col - 'a'), Rank(row - '1'));
            const Direction up = pawn_push(sideToMove);
            if ((pawn_attacks_bb(~sideToMove, ep) & pieces(sideToMove, PAWN)) &&
                (pieces(~sideToMove, PAWN) & (ep - up)) && !(pieces() & (ep | (ep + up))))
                st->enPassantSquare = ep;
        }
    }

    // 5-6. Fifty-move counter and move number, 0 when missing or unreadable
    std::istringstream counters(idx < n ? fenStr.substr(idx) : std::string());
    long rule50 = 0, fullmove = 0;
    // A failed read leaves the stream in an error state; without clear() the move number could not
    // be read after it.
    if (!(counters >> std::skipws >> rule50))
        rule50 = 0, counters.clear();
    if (!(counters >> fullmove))
        fullmove = 0;
    st->halfmoveClock = int(std::clamp(rule50, 0L, MaxCounter));
    fullmove = std::clamp(fullmove, 0L, MaxCounter);
    // Plies count from 0 at White's first move, so move 2 with Black to move is 2 * 1 + 1 = 3.
    // Move number 0 would give -2 and is raised to 0. With the counter clamped, the product stays
    // well inside an int.
    gamePly = int(std::max(2 * (fullmove - 1), 0L)) + (sideToMove == BLACK);

    chess960 = isChess960;
    thread = th;
    // Needs the board, side, castling rights and en-passant square in their final form. The
    // history entry comes after it because it copies the key computed here.
    set_state(st);
    historyLength = 0;
    record_state();

    return *this;
}

// Appends the current state to the history (counted even when past the
// capacity, so that undoing a move finds the right length again).
void Position::record_state() {
    if (historyLength < HistoryCapacity) {
        historyKeys[historyLength] = st->key;
        historyRepetition[historyLength] = st->repetition;
    }
    ++historyLength;
}

// Rebuilds the history arrays from the linked states, ending with the current one. It follows the
// previous pointers, so those states must still be alive.
void Position::reload_history() {
    // Captures, pawn moves and null moves bound how far back a repetition can lie. With a clock of
    // 3 and 5 plies since a null move, wanted is 3, and up to 4 states are taken, counting the
    // current one. The capacity limit keeps chain within its array.
    const int wanted = std::min({st->halfmoveClock, st->pliesSinceNull, HistoryCapacity - 1});
    const StateInfo* chain[HistoryCapacity];
    int n = 0;
    for (const StateInfo* s = st; s && n <= wanted; s = s->previous)
        chain[n++] = s;
    historyLength = 0;
    // chain runs from newest to oldest, so it is emptied from the back to store the oldest state
    // first.
    while (n > 0) {
        const StateInfo* s = chain[--n];
        historyKeys[historyLength] = s->key;
        historyRepetition[historyLength] = s->repetition;
        ++historyLength;
    }
}

// Expects king and rook on the same rank, where a higher square number means a file further
// towards h; the comparison therefore tells the two sides apart.
void Position::set_castling_right(Color c, Square rfrom) {
    const Square kfrom = square<KING>(c);
    const CastlingRights cr = c & (kfrom < rfrom ? CR_KING_SIDE : CR_QUEEN_SIDE);

    st->castlingRights |= cr;
    // The king's square collects the rights of both sides, each rook's square just its own, so a
    // lookup by square yields the rights tied to the piece that started there.
    castlingMask[kfrom] |= cr;
    castlingMask[rfrom] |= cr;
    castlingRookSquare[cr] = rfrom;

    // The target squares do not depend on where the pieces start: king to g1 and rook to f1, or
    // king to c1 and rook to d1, mirrored for Black.
    const Square kto = relative_square(c, cr & CR_KING_SIDE ? SQ_G1 : SQ_C1);
    const Square rto = relative_square(c, cr & CR_KING_SIDE ? SQ_F1 : SQ_D1);

    // The path holds what must be empty for both pieces to travel. Their own squares are taken out
    // because in Chess960 one may stand in the other's way, and they do not block each other.
    castlingPath[cr] = (between_bb(rfrom, rto) | between_bb(kfrom, kto)) & ~(kfrom | rfrom);
}

// Blockers of c's king against the enemy sliders (pieces of either colour
// that alone stand between), and the enemy sliders that pin one of c's
// pieces.
void Position::update_slider_blockers(Color c) const {
    const Square ksq = square<KING>(c);
    Bitboard blockers = 0;
    st->pinners[~c] = 0;

    // Looks from the king along empty lines, so sliders are found however many pieces stand in
    // between.
    Bitboard snipers = ((attacks_bb<ROOK>(ksq) & pieces(QUEEN, ROOK)) |
                        (attacks_bb<BISHOP>(ksq) & pieces(QUEEN, BISHOP))) & pieces(~c);
    // Snipers do not count as obstacles to one another: with a king on e1 and enemy rooks on e5
    // and e8, the nearer rook is not a blocker for the farther one.
    const Bitboard occupancy = pieces() ^ snipers;

    while (snipers) {
        const Square sniperSq = pop_lsb(snipers);
        const Bitboard b = between_bb(ksq, sniperSq) & occupancy;

        // With a king on e1, its own knight on e3 and an enemy rook on e8, the knight is a blocker
        // and the rook a pinner. A second piece on e5 would make two bits in b, and neither would
        // be recorded. An enemy piece standing alone on the line is also a blocker, since its
        // departure gives a discovered check, but it is not pinned.
        if (b && !more_than_one(b)) {
            blockers |= b;
            if (b & pieces(c))
                st->pinners[~c] |= sniperSq;
        }
    }
    st->kingBlockers[c] = blockers;
}

// The state is passed in, yet the results go through st, hence the requirement that both are the
// same. The squares stored are those from which a piece of the side to move would attack the enemy
// king; the quiet-check generator filters by them.
void Position::set_check_info(StateInfo* si) const {
    assert(si == st);
    (void)si;
    update_slider_blockers(WHITE);
    update_slider_blockers(BLACK);

    const Square ksq = square<KING>(~sideToMove);

    // Pawn attacks are looked up backwards: the squares an enemy pawn on ksq would attack are
    // those from which our pawns attack ksq.
    st->checkSquares[PAWN] = pawn_attacks_bb(~sideToMove, ksq);
    st->checkSquares[KNIGHT] = attacks_bb<KNIGHT>(ksq);
    st->checkSquares[BISHOP] = attacks_bb<BISHOP>(ksq, pieces());
    st->checkSquares[ROOK] = attacks_bb<ROOK>(ksq, pieces());
    st->checkSquares[QUEEN] = st->checkSquares[BISHOP] | st->checkSquares[ROOK];
    st->checkSquares[KING] = 0;
}

// Computes the keys, material and check data of the state from scratch.
void Position::set_state(StateInfo* si) const {
    si->key = si->materialKey = 0;
    // Starting from noPawns gives a position without pawns a key of its own instead of zero.
    si->pawnKey = Zobrist::noPawns;
    si->nonPawnMaterial[WHITE] = si->nonPawnMaterial[BLACK] = ValueZero;
    si->checkers = attackers_of(square<KING>(sideToMove)) & pieces(~sideToMove);

    set_check_info(si);

    for (Bitboard b = pieces(); b;) {
        const Square s = pop_lsb(b);
        const Piece pc = piece_on(s);
        si->key ^= Zobrist::psq[pc][s];

        if (type_of(pc) == PAWN)
            si->pawnKey ^= Zobrist::psq[pc][s];
        else if (type_of(pc) != KING)
            si->nonPawnMaterial[color_of(pc)] += PieceValue[MG][pc];
    }

    // The file alone is hashed, as the side to move already determines the rank.
    if (si->enPassantSquare != SQUARE_NONE)
        si->key ^= Zobrist::enpassant[file_of(si->enPassantSquare)];

    if (sideToMove == BLACK)
        si->key ^= Zobrist::side;

    si->key ^= Zobrist::castling[si->castlingRights];

    // One number per copy of a piece, so the key depends on the counts and not on the squares: two
    // white knights contribute entries 0 and 1 of their row.
    for (Piece pc : Pieces)
        for (int cnt = 0; cnt < pieceCount[pc]; ++cnt)
            si->materialKey ^= Zobrist::psq[pc][cnt];
}

// Sets up a bare material balance such as "KRK" or "KRvK", with c as the colour of the strong
// side. A malformed code gives the start position.
Position& Position::set(const std::string& code, Color c, StateInfo* si) {
    // Side 1 (strong): from the start to the 'v' or the second 'K'; side 0
    // (weak): from the second 'K' to the end.
    const size_t second = code.find('K', 1);
    if (code.empty() || code[0] != 'K' || second == std::string::npos || second > 8 || code.size() - second > 8)
        return set(StartFEN, false, si, nullptr);

    // The weak side comes first so that the index c picks the side to be lowercased, that is, to
    // be Black: WHITE (0) lowercases the weak side and BLACK (1) the strong one.
    std::string sides[] = {code.substr(second), code.substr(0, std::min(code.find('v'), second))};
    std::transform(sides[c].begin(), sides[c].end(), sides[c].begin(), ::tolower);

    // "KRK" with White strong becomes "8/k7/8/8/8/8/KR6/8". The second and seventh ranks are used
    // because pawns may stand there. A side of eight pieces yields the digit 0, which set()
    // accepts.
    const std::string fenStr = "8/" + sides[0] + char(8 - sides[0].length() + '0') + "/8/8/8/8/" + sides[1] +
                               char(8 - sides[1].length() + '0') + "/8 w - - 0 10";

    return set(fenStr, false, si, nullptr);
}

// ---------------------------------------------------------------------------
// Text forms

std::string Position::fen() const {
    std::ostringstream ss;

    for (int r = RANK_8; r >= RANK_1; --r) {
        for (int f = FILE_A; f <= FILE_H; ++f) {
            int emptyCnt = 0;
            // The inner loop advances the same f as the outer one. For "4P3" it stops on the
            // e-file with a count of 4, the pawn is written, and the next run of 3 takes f past
            // the h-file, where no piece may be read.
            for (; f <= FILE_H && empty(make_square(File(f), Rank(r))); ++f)
                ++emptyCnt;
            if (emptyCnt)
                ss << emptyCnt;
            if (f <= FILE_H)
                ss << PieceToChar[piece_on(make_square(File(f), Rank(r)))];
        }
        if (r > RANK_1)
            ss << '/';
    }

    ss << (sideToMove == WHITE ? " w " : " b ");

    // Chess960 writes the rook's file instead of K or Q, since the outermost rook need not be the
    // one that castles.
    if (can_castle(CR_WHITE_KING))
        ss << (chess960 ? char('A' + file_of(castling_rook_square(CR_WHITE_KING))) : 'K');
    if (can_castle(CR_WHITE_QUEEN))
        ss << (chess960 ? char('A' + file_of(castling_rook_square(CR_WHITE_QUEEN))) : 'Q');
    if (can_castle(CR_BLACK_KING))
        ss << (chess960 ? char('a' + file_of(castling_rook_square(CR_BLACK_KING))) : 'k');
    if (can_castle(CR_BLACK_QUEEN))
        ss << (chess960 ? char('a' + file_of(castling_rook_square(CR_BLACK_QUEEN))) : 'q');
    if (!can_castle(CR_ANY))
        ss << '-';

    // Reverses the ply formula in set(): ply 3 with Black to move gives 1 + (3 - 1) / 2 = move 2.
    ss << (ep_square() == SQUARE_NONE ? " - " : " " + UCI::square(ep_square()) + " ") << st->halfmoveClock << " "
       << 1 + (gamePly - (sideToMove == BLACK)) / 2;

    return ss.str();
}

std::ostream& operator<<(std::ostream& os, const Position& pos) {
    os << "\n +---+---+---+---+---+---+---+---+\n";
    for (int r = RANK_8; r >= RANK_1; --r) {
        for (int f = FILE_A; f <= FILE_H; ++f)
            os << " | " << PieceToChar[pos.piece_on(make_square(File(f), Rank(r)))];
        os << " | " << (1 + r) << "\n +---+---+---+---+---+---+---+---+\n";
    }

    // Fill character, number base and letter case are restored after the key, so the caller's
    // later output does not stay in hexadecimal.
    os << "   a   b   c   d   e   f   g   h\n"
       << "\nFen: " << pos.fen() << "\nKey: " << std::hex << std::uppercase << std::setfill('0') << std::setw(16)
       << pos.key() << std::setfill(' ') << std::dec << std::nouppercase << "\nCheckers: ";

    for (Bitboard b = pos.checkers(); b;)
        os << UCI::square(pop_lsb(b)) << " ";

    return os;
}

// Swaps the colours and mirrors the board top to bottom by editing the FEN and setting it up
// again, so a white pawn on e2 becomes a black pawn on e7. The current state is overwritten in
// place and loses its link to earlier ones.
void Position::flip() {
    std::string f, token;
    std::stringstream ss(fen());

    for (Rank r = RANK_8; r >= RANK_1; --r) {  // Piece placement
        // Each rank goes in front of those already read, which reverses their order. The first one
        // read ends up last and so gets the blank that closes the field.
        std::getline(ss, token, r > RANK_1 ? '/' : ' ');
        f.insert(0, token + (f.empty() ? " " : "/"));
    }

    ss >> token;  // Active colour
    // Written in the opposite case because the transformation below inverts every letter. That
    // same inversion exchanges the colours of the pieces and of the castling rights.
    f += (token == "w" ? "B " : "W ");  // Will be lowercased later

    ss >> token;  // Castling availability
    f += token + " ";

    std::transform(f.begin(), f.end(), f.begin(),
                   [](char c) {
                       const unsigned char u = static_cast<unsigned char>(c);
                       return char(std::islower(u) ? std::toupper(u) : std::tolower(u));
                   });

    ss >> token;  // En passant square
    // Added after the case change so that the file letter stays lowercase; just the rank is
    // mirrored, e3 becoming e6.
    f += (token == "-" ? token : token.replace(1, 1, token[1] == '3' ? "6" : "3"));

    // The rest of the line still begins with its blank, so no separator is added.
    std::getline(ss, token);  // Half and full moves
    f += token;

    set(f, is_chess960(), st, this_thread());
}

} // namespace Velloran
