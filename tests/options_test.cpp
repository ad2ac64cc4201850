/*
 * Exercises the UCI option table from outside: tests fill a fresh OptionsMap, through UCI::init or
 * by inserting options with <<, assign text with =, and read the result back as a number, as text
 * or as the printed list. A refused assignment shows as unchanged text, so the checks compare
 * contents rather than wait for an error. Two things outlive a map: the handler record kept here,
 * and the global TT, which the Hash option's handler resizes. Tests that depend on either set it
 * to a known state first.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine_process.h"
#include "expected_options.h"
#include "search/tt.h"
#include "uci.h"
#include "ucioption.h"

using namespace Velloran;
using UCI::Option;
using UCI::OptionsMap;

namespace {

const char* const OptionList = TestSupport::ExpectedOptionList;

std::string printed(const OptionsMap& om) {
    std::ostringstream ss;
    ss << om;
    return ss.str();
}

// Shared by the tests and never cleared by the handler, so a test that counts calls sets this to 0
// first.
int handlerCalls = 0;
std::string handlerSaw;
void count_handler(const Option& o) {
    ++handlerCalls;
    // The handler runs with the new text already stored: assigning "" to an option that held "x"
    // records "".
    handlerSaw = std::string(o);
}

} // namespace

TEST(OptionsTable, PrintsAllOptionsInInsertionOrder) {
    OptionsMap om;
    UCI::init(om);
    EXPECT_EQ(om.size(), 21u);
    EXPECT_EQ(printed(om), OptionList);
}

TEST(OptionsTable, DefaultsReadAsNumbersAndText) {
    OptionsMap om;
    UCI::init(om);
    EXPECT_EQ(double(om["Threads"]), 1.0);
    EXPECT_EQ(double(om["Hash"]), 16.0);
    // A numeric default is held as text with six decimals, while an assigned value keeps the text
    // it was given, such as "64".
    EXPECT_EQ(std::string(om["Hash"]), "16.000000");
    EXPECT_EQ(double(om["Use NNUE"]), 1.0);
    EXPECT_EQ(double(om["Ponder"]), 0.0);
    // The default here is the literal word <empty>, unlike Debug Log File, whose default is truly
    // an empty text.
    EXPECT_EQ(std::string(om["SyzygyPath"]), "<empty>");
    EXPECT_EQ(std::string(om["Debug Log File"]), "");
}

TEST(OptionsTable, NamesAreCaseInsensitive) {
    OptionsMap om;
    UCI::init(om);
    for (const char* name : {"hash", "HASH", "Hash", "hAsH"})
        EXPECT_EQ(om.count(name), 1u) << name;
    EXPECT_EQ(om.count("Has"), 0u);
    EXPECT_EQ(om.count("Hash "), 0u);
    EXPECT_EQ(om.count("debug log file"), 1u);

    // Reaches the entry made as "Hash"; were case significant, operator[] would add a second
    // option and leave the first at its default.
    om["hash"] = "64";
    EXPECT_EQ(std::string(om["Hash"]), "64");

    UCI::CaseInsensitiveLess less;
    EXPECT_TRUE(less("Hash", "hashes")); // a prefix sorts first
    EXPECT_FALSE(less("hashes", "Hash"));
    // Plain byte order would put "B" (66) before "a" (97), so this holds only when case is folded.
    EXPECT_TRUE(less("a", "B"));
    EXPECT_FALSE(less("B", "a"));
}

// Each row: option, text assigned, whether it is accepted, and the text it
// then holds.
TEST(OptionsTable, AssignmentRules) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    } cases[] = {
        {"Hash", "0", false},
        {"Hash", "33554433", false},
        {"Hash", "1", true},
        {"Hash", "64.5", true},
        {"Hash", "-5", false},
        {"Hash", "", false},
        {"Hash", "abc", false},      // does not begin with a number
        {"Hash", "x64", false},
        {"Hash", "nan", false},
        {"Hash", "inf", false},
        {"Hash", "1e400", false},
        {"Hash", "1e2", false},      // the whole word must be a plain number
        {"Hash", "16abc", false},
        {"Hash", "0x10", false},
        {"Hash", "2.", true},
        {"Hash", "- 5", false},
        {"Hash", "99999999999999999999999", false},
        {"Threads", "4 threads", true},
        {"Threads", "513", false},
        {"Threads", ".5e1", false},
        {"Threads", "2.5", true},
        {"SyzygyProbeLimit", "0x10", false}, // not read as its leading 0
        {"Skill Level", "0x10", false},
        {"Skill Level", "-0", true},
        {"Threads", "-", false},
        {"Threads", "+3", true},
        {"Ponder", "True", false},
        {"Ponder", "true", true},
        {"Ponder", "false", true},
        {"Ponder", "1", false},
        {"Ponder", "", false},
        {"SyzygyPath", "", true},    // strings accept the empty text
        {"SyzygyPath", "/a:/b c", true},
        {"Debug Log File", "", true},
        {"Clear Hash", "", true},
        {"Clear Hash", "anything", true},
    };
    for (const Case& c : cases) {
        // A new map for each row, so a value accepted in one row cannot become the starting text
        // of the next.
        OptionsMap om;
        UCI::init(om);
        const std::string before = om[c.name];
        om[c.name] = c.value;
        // Accepted text is kept exactly as given ("64.5" stays "64.5"); after a refusal the
        // default remains, "16.000000" for Hash.
        const std::string expected = c.accepted ? c.value : before;
        // A button stores no text, so it reads as empty even after "anything" was assigned.
        if (std::string(om[c.name].type_name()) == "button")
            EXPECT_EQ(std::string(om[c.name]), "") << c.name << " = '" << c.value << "'";
        else
            EXPECT_EQ(std::string(om[c.name]), expected) << c.name << " = '" << c.value << "'";
    }
}

// The largest Hash value is accepted; its handler then cannot allocate the
// table, says so in one line, and the table keeps its size: the engine goes
// on, and the option keeps the size in use, so that what is said of it
// later is true.
TEST(OptionsTable, HashMaximumIsAcceptedAndTooBigToAllocate) {
    // TT is shared by the whole process, so its size is noted here and put back at the end, unless
    // it was 0.
    const std::size_t before = TT.megabytes();
    OptionsMap om;
    UCI::init(om);
    // Gives the table a known small size, which the message and the checks below then name. It
    // comes before the capture, so only output of the large assignment is compared.
    om["Hash"] = "2";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    om["Hash"] = "33554432";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TestSupport::without_sanitizer_lines(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(out, "info string Option Hash: 33554432 MB cannot be allocated, the table stays at 2 MB\n");
    EXPECT_EQ(TT.megabytes(), 2u);
    EXPECT_EQ(om["Hash"].shown(), "2");
    EXPECT_EQ(int(double(om["Hash"])), 2);
    EXPECT_EQ(om["Hash"].refusal("abc"), "abc is not a number");
    if (before)
        TT.resize(before, 1);
}

TEST(OptionsTable, SpinReadsTruncateAndIgnoreTrailingText) {
    OptionsMap om;
    UCI::init(om);
    om["Threads"] = "4 threads";
    // The option holds "4 threads" in full; the number is taken from its start when it is read.
    EXPECT_EQ(std::size_t(double(om["Threads"])), 4u);
    om["Hash"] = "64.5";
    EXPECT_EQ(int(double(om["Hash"])), 64);
    om["Hash"] = "+100";
    EXPECT_EQ(double(om["Hash"]), 100.0);
    // A value stored unchanged keeps its text in the list only through the
    // current value; the printed default stays the built-in one.
    EXPECT_EQ(printed(om), OptionList);
}

TEST(OptionsTable, HandlerRunsOnEveryAcceptedAssignmentOnly) {
    OptionsMap om;
    // Default 5, range 0 to 10: "7" is accepted below and "11" refused.
    om["Spin"] << Option(5, 0, 10, count_handler);
    om["Check"] << Option(false, count_handler);
    om["Button"] << Option(count_handler);
    om["Text"] << Option("x", count_handler);

    handlerCalls = 0;
    om["Spin"] = "7";
    om["Spin"] = "7"; // unchanged value: handler runs again
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(handlerSaw, "7");
    // Four refusals in a row: above the maximum, empty, not a number, and a check value in the
    // wrong case. The count must stay at 2.
    om["Spin"] = "11";
    om["Spin"] = "";
    om["Spin"] = "seven";
    om["Check"] = "TRUE";
    EXPECT_EQ(handlerCalls, 2);

    // A button has no value to compare or refuse, so each assignment, even of empty text, counts
    // as a press: 2 + 2 = 4.
    om["Button"] = "";
    om["Button"] = "";
    EXPECT_EQ(handlerCalls, 4);

    om["Text"] = "";
    EXPECT_EQ(handlerCalls, 5);
    EXPECT_EQ(handlerSaw, "");
}

TEST(OptionsTable, InsertionNeverRunsHandlers) {
    handlerCalls = 0;
    OptionsMap om;
    // Inserting with << sets up the option without calling its handler; only assignment with =
    // does that.
    om["A"] << Option(1, 0, 2, count_handler);
    om["B"] << Option(count_handler);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_LT(om["A"].index(), om["B"].index());
}

TEST(OptionsTable, ComboAcceptsOnlyListedChoices) {
    OptionsMap om;
    // The first text lists the choices, separated by the word var; the second is the current
    // value. The printed default is the whole first text, not "Normal".
    om["Style"] << Option("Solid var Normal var Risky", "Normal");
    EXPECT_EQ(printed(om), "\noption name Style type combo default Solid var Normal var Risky");

    om["Style"] = "risky"; // choices compare without case
    EXPECT_EQ(std::string(om["Style"]), "risky");
    EXPECT_TRUE(om["Style"] == "Risky");
    // The separator is not itself a choice, so this is refused like the unknown and the empty text
    // after it, and "risky" stays.
    om["Style"] = "var";
    om["Style"] = "Wild";
    om["Style"] = "";
    EXPECT_EQ(std::string(om["Style"]), "risky");
}

// The parser is looser than assignment: it reads the longest number at the start and ignores the
// rest. So "1e3x" gives 1000 and "0x10" gives 0, though a spin option refuses "1e2" and "0x10". An
// exponent without digits is dropped: "2e+" gives 2.
TEST(OptionsTable, LeadingNumberParser) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"16", true, 16},   {"16.000000", true, 16}, {"-3", true, -3}, {"+2", true, 2},
        {".5", true, 0.5},  {"5.", true, 5},         {"1e3x", true, 1000},
        {"2e", true, 2},    {"2e+", true, 2},        {"0x10", true, 0},
        {"", false, 0},     {"-", false, 0},         {".", false, 0},  {"e5", false, 0},
        {" 5", false, 0},   {"nan", false, 0},       {"inf", false, 0}, {"1e999", false, 0},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(UCI::parse_leading_number(c.text, v), c.ok) << c.text;
        // The value is compared only on success; the 0 in the failing rows is a filler and is not
        // checked.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}
