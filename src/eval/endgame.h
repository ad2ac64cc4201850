#ifndef EVAL_ENDGAME_H_INCLUDED
#define EVAL_ENDGAME_H_INCLUDED

// Specialised knowledge for material configurations the general evaluation
// gets wrong: exact values for a few basic endings and corrections of the
// end-game scale factor for drawish ones. The material table looks them up
// by material key.

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "board/types.h"

namespace Velloran {

class Position;

// End-game scale factor: 64 keeps the end-game value, 0 makes it a draw.
// ScaleNone means that a scaling function has no opinion.
enum ScaleFactor : int { ScaleDraw = 0, ScaleNormal = 64, ScaleMax = 128, ScaleNone = 255 };

enum EndgameCode : int {
    EVALUATION_FUNCTIONS,
    KNNK,    // two knights against a lone king
    KNNKP,   // two knights against king and pawn
    KXK,     // enough material against a lone king
    KBNK,    // bishop and knight against a lone king
    KPK,     // king and pawn against king
    KRKP,    // rook against pawn
    KRKB,    // rook against bishop
    KRKN,    // rook against knight
    KQKP,    // queen against pawn
    KQKR,    // queen against rook

    SCALING_FUNCTIONS,
    KBPsK,   // bishop and pawns against king
    KQKRPs,  // queen against rook and pawns
    KRPKR,   // rook and pawn against rook
    KRPKB,   // rook and pawn against bishop
    KRPPKRP, // rook and two pawns against rook and pawn
    KPsK,    // pawns against king
    KBPKB,   // bishop and pawn against bishop
    KBPPKB,  // bishop and two pawns against bishop
    KBPKN,   // bishop and pawn against knight
    KPKP     // pawn against pawn
};

template <EndgameCode E>
using eg_type = typename std::conditional<(E < SCALING_FUNCTIONS), Value, ScaleFactor>::type;

// Base of the endgame functions; T is Value (exact evaluators, answer from
// the side to move's point of view) or ScaleFactor (scaling functions, for
// the strong side).
template <typename T>
struct EndgameBase {
    explicit EndgameBase(Color c) : strongSide(c), weakSide(~c) {}
    virtual ~EndgameBase() = default;
    virtual T operator()(const Position&) const = 0;

    const Color strongSide, weakSide;
};

template <EndgameCode E, typename T = eg_type<E>>
struct Endgame : public EndgameBase<T> {
    explicit Endgame(Color c) : EndgameBase<T>(c) {}
    T operator()(const Position&) const override;
};

// Every endgame function is defined in endgame.cpp; declaring the
// specialisations here lets other files create the objects.
#define VELLORAN_DECLARE_ENDGAME(E) template <> eg_type<E> Endgame<E>::operator()(const Position&) const;
VELLORAN_DECLARE_ENDGAME(KNNK)
VELLORAN_DECLARE_ENDGAME(KNNKP)
VELLORAN_DECLARE_ENDGAME(KXK)
VELLORAN_DECLARE_ENDGAME(KBNK)
VELLORAN_DECLARE_ENDGAME(KPK)
VELLORAN_DECLARE_ENDGAME(KRKP)
VELLORAN_DECLARE_ENDGAME(KRKB)
VELLORAN_DECLARE_ENDGAME(KRKN)
VELLORAN_DECLARE_ENDGAME(KQKP)
VELLORAN_DECLARE_ENDGAME(KQKR)
VELLORAN_DECLARE_ENDGAME(KBPsK)
VELLORAN_DECLARE_ENDGAME(KQKRPs)
VELLORAN_DECLARE_ENDGAME(KRPKR)
VELLORAN_DECLARE_ENDGAME(KRPKB)
VELLORAN_DECLARE_ENDGAME(KRPPKRP)
VELLORAN_DECLARE_ENDGAME(KPsK)
VELLORAN_DECLARE_ENDGAME(KBPKB)
VELLORAN_DECLARE_ENDGAME(KBPPKB)
VELLORAN_DECLARE_ENDGAME(KBPKN)
VELLORAN_DECLARE_ENDGAME(KPKP)
#undef VELLORAN_DECLARE_ENDGAME

// The registry: maps from material key to the evaluator or scaling function
// registered for that exact material, filled once at start-up.
namespace Endgames {

template <typename T>
using Ptr = std::unique_ptr<EndgameBase<T>>;
template <typename T>
using Map = std::unordered_map<Key, Ptr<T>>;

extern std::pair<Map<Value>, Map<ScaleFactor>> maps;

template <typename T>
Map<T>& map() {
    return std::get<std::is_same<T, ScaleFactor>::value>(maps);
}

// Registers Endgame<E> under the material keys of code with white and with
// black as the strong side (replacing any earlier entry for those keys).
template <EndgameCode E, typename T = eg_type<E>>
void add(const std::string& code);

// Registers every specialised endgame; runs once at start-up after
// Bitbases::init.
void init();

template <typename T>
const EndgameBase<T>* probe(Key key) {
    auto it = map<T>().find(key);
    return it != map<T>().end() ? it->second.get() : nullptr;
}

} // namespace Endgames

} // namespace Velloran

#endif // #ifndef EVAL_ENDGAME_H_INCLUDED
