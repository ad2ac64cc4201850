// Clearing the search state between games: with the hash table noting the
// lines it touches and the threads noting the follow-up tables they write,
// a clear after real searches leaves exactly the state of a full clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "eval/eval_fixture.h"
#include "misc.h"
#include "nnue/evaluate_nnue.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci.h"
#include "ucioption.h"

namespace Velloran {
namespace {

// Where a fully cleared table differs from the given one ("" when it is
// cleared).
std::string table_difference() {
    const TTBucket* buckets = reinterpret_cast<const TTBucket*>(TT.bucket_for(0));
    const uint64_t count = uint64_t(TT.megabytes()) << 15;
    static const TTBucket zero = {};
    for (uint64_t i = 0; i < count; ++i)
        if (std::memcmp(&buckets[i], &zero, sizeof zero))
            return "hash bucket " + std::to_string(i) + " of " + std::to_string(count);
    return "";
}

std::string history_difference(Thread& th) {
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            if (th.quietHistory[c][i] != 0)
                return "quiet history";
    for (int inCheck = 0; inCheck < 2; ++inCheck)
        for (int capture = 0; capture < 2; ++capture)
            for (int pc = 0; pc < 16; ++pc)
                for (int to = 0; to < 64; ++to)
                    for (int p = 0; p < 16; ++p)
                        for (int s = 0; s < 64; ++s) {
                            const int expected = pc == NO_PIECE && to == 0 ? -1 : -71;
                            if (th.followUpHistory[inCheck][capture][pc][to][p][s] != expected)
                                return "follow-up table " + std::to_string(inCheck) + std::to_string(capture) + " "
                                     + std::to_string(pc) + "/" + std::to_string(to);
                        }
    return "";
}

void search_nodes(const char* fen, int64_t nodes) {
    StateListPtr states(new std::deque<StateInfo>(1));
    Position pos;
    pos.set(fen, false, &states->back(), Threads.main());
    Search::LimitsType limits;
    limits.startTime = now();
    limits.nodes = nodes;
    Threads.start_thinking(pos, states, limits, false, true);
}

// Games of several searches on one thread, a clear after each, the table
// resized between them while it notes: after every clear the table and the
// histories are as a full clear leaves them, though the searches had
// written into both.
TEST(SearchClear, AClearAfterSearchesLeavesWhatAFullClearLeaves) {
    EvalTest::init_tables();
    if (!Options.count("Hash"))
        UCI::init(Options);
    const bool nnue = Eval::useNNUE;
    Eval::useNNUE = false;
    const size_t threads = Threads.size(), megabytes = TT.megabytes();
    const uint8_t generation = TT.generation();
    const Search::Reporter saved = Search::Report;
    Search::Report = Search::Reporter{};
    Threads.set(1);
    TT.resize(1, 1);
    TT.note_touched_lines(true);
    EXPECT_EQ(table_difference(), "");
    EXPECT_EQ(history_difference(*Threads.main()), "") << "a new thread";

    const char* games[][2] = {
        {"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9",
         "r1bq1rk1/pp3pbp/2np1np1/4p3/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 10"},
        {"8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 b - - 0 40", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
    };
    const size_t sizes[] = {1, 2, 1};
    for (int g = 0; g < 3; ++g) {
        TT.resize(sizes[g], 1);
        for (const char* fen : games[g])
            search_nodes(fen, 20000);
        ASSERT_NE(table_difference(), "") << "game " << g << " wrote nothing into the table";
        ASSERT_NE(history_difference(*Threads.main()), "") << "game " << g << " wrote no history";
        Search::clear();
        EXPECT_EQ(table_difference(), "") << "game " << g;
        EXPECT_EQ(history_difference(*Threads.main()), "") << "game " << g;
    }

    TT.note_touched_lines(false);
    Search::Report = saved;
    TT.resize(megabytes, 1);
    Threads.set(threads);
    Eval::useNNUE = nnue;
    while (TT.generation() != generation)
        TT.next_generation();
}

} // namespace
} // namespace Velloran
