#ifndef SEARCH_CONSTANTS_H_INCLUDED
#define SEARCH_CONSTANTS_H_INCLUDED

// The pruning, reduction and extension constants of the node search and the
// quiescence search (search.cpp), by the step that uses them.

#include "board/types.h"

namespace Velloran::Search {

// search() Step 16: futility pruning of the node.
constexpr int FutilityNodeMaxDepth = 8;
constexpr int FutilityNodeMargin = 214;      // per ply of depth
constexpr Value FutilityNodeMaxEval = 14999; // above it the value proves nothing

// search() Step 17: null move.
constexpr int NullMoveMaxParentHistory = 23766; // the parent's quiet move was not this good
constexpr int NullMoveEvalMarginPerPly = 20;
constexpr int NullMoveImprovementDivisor = 15;
constexpr int NullMoveEvalOffset = 204;
constexpr Value NullMoveMinMaterial = 825;      // the side to move's non-pawn material
constexpr double NullMoveDepthFactor = 2.8;     // reduction grows with log(depth)
constexpr int NullMoveEvalPerPly = 205;         // and with the surplus over beta
constexpr int NullMoveMaxEvalPlies = 3;
constexpr int NullMoveVerifyDepth = 13;         // deeper results are verified

// search() Step 18: ProbCut.
constexpr int ProbCutMargin = 209;
constexpr int ProbCutImprovingMargin = 44;
constexpr int ProbCutMinDepth = 5;
constexpr int ProbCutDepthReduction = 4;

// search() Step 19: internal iterative reduction.
constexpr int IirPvMinDepth = 6;
constexpr int IirCutMinDepth = 9;

// search() Step 20: ProbCut in check.
constexpr int ProbCutInCheckMargin = 409;
constexpr int ProbCutInCheckMinDepth = 4;

// search() Step 22.3: shallow-depth pruning.
constexpr int CaptureFutilityMaxDepth = 6;
constexpr int CaptureFutilityMargin = 342;
constexpr int CaptureFutilityMarginPerPly = 238;
constexpr int CaptureSeeMarginPerPly = 218;
constexpr int FollowUpPruningMaxDepth = 5;
constexpr int FollowUpPruningMargin = 3000;  // and as much again per ply
constexpr int QuietFutilityMaxDepth = 8;
constexpr int QuietFutilityMargin = 142;
constexpr int QuietFutilityMarginPerPly = 139;
constexpr int QuietSeeMarginFactor = 21;

// search() Step 22.4: extensions.
constexpr int SingularMinDepth = 6;
constexpr int SingularMarginPerPly = 3;
constexpr int DoubleExtensionMargin = 75;
constexpr int MaxDoubleExtensions = 6;
constexpr int CheckExtensionMinDepth = 6;
constexpr int CheckExtensionMinEval = 100;
constexpr int FollowUpExtensionMinHistory = 10000;

// search() Step 22.6: late-move reduction.
constexpr int LmrHistoryOffset = 4923;
constexpr int LmrHistoryDivisor = 14721;
constexpr int LmrDeeperMargin = 62;
constexpr int LmrDeeperMarginPerPly = 20;

// qsearch() Step 6: futility base over the stand-pat value.
constexpr int QsearchFutilityMargin = 155;

} // namespace Velloran::Search

#endif // #ifndef SEARCH_CONSTANTS_H_INCLUDED
