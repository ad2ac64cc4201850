#ifndef EXPECTED_OPTIONS_H_INCLUDED
#define EXPECTED_OPTIONS_H_INCLUDED

namespace TestSupport {

// The full option list exactly as the "uci" reply prints it, from the
// newline before the first option to the end of the last one.
inline const char* const ExpectedOptionList =
    "\noption name Debug Log File type string default "
    "\noption name Threads type spin default 1 min 1 max 512"
    "\noption name Hash type spin default 16 min 1 max 33554432"
    "\noption name Clear Hash type button"
    "\noption name Ponder type check default false"
    "\noption name MultiPV type spin default 1 min 1 max 500"
    "\noption name Skill Level type spin default 20 min 0 max 20"
    "\noption name Move Overhead type spin default 10 min 0 max 5000"
    "\noption name Slow Mover type spin default 100 min 10 max 1000"
    "\noption name nodestime type spin default 0 min 0 max 10000"
    "\noption name UCI_Chess960 type check default false"
    "\noption name UCI_AnalyseMode type check default false"
    "\noption name UCI_LimitStrength type check default false"
    "\noption name UCI_Elo type spin default 1350 min 1350 max 2850"
    "\noption name UCI_ShowWDL type check default false"
    "\noption name SyzygyPath type string default <empty>"
    "\noption name SyzygyProbeDepth type spin default 1 min 1 max 100"
    "\noption name Syzygy50MoveRule type check default true"
    "\noption name SyzygyProbeLimit type spin default 7 min 0 max 7"
    "\noption name Use NNUE type check default true"
    "\noption name EvalFile type string default nn-ac07bd334b62.nnue";

} // namespace TestSupport

#endif // #ifndef EXPECTED_OPTIONS_H_INCLUDED
