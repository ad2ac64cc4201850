/*
 * Keeps engine options as text in a case-insensitive map, and checks, converts and prints them.
 * Text assigned to an option goes through refusal(), then the wait, the store, the change counter
 * and the handler, in that order; refused text stops at the first step. Readers turn the stored
 * text back into a number on each conversion, and can watch option_changes() to know when to read
 * again. Entries need operator<< to get their place in the printed list, since constructors leave
 * the index at 0.
 */
#include "ucioption.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

namespace Velloran {

UCI::OptionsMap Options;

namespace UCI {

namespace {

// Shared by every table and never reset, so only the relative order of the indexes has meaning.
std::size_t insert_order = 0;
std::atomic<std::uint64_t> changes{0};

// The cast matters because std::tolower is undefined for negative values other than EOF, which a
// plain char can hold.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char c1, char c2) { return lower(c1) < lower(c2); });
}

namespace {

// Length of the number at the start of s: optional sign, digits, optional
// fraction with at least one digit in all, then (when allowed) an exponent
// that counts only when a digit follows it. 0 when s does not start with one.
std::size_t number_length(const std::string& s, bool exponent) {
    // Tests the bound itself, so the loops below stop at the end of s without a check of their
    // own.
    auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };

    std::size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    for (; digit(i); ++i)
        ++digits;
    // A point is taken with digits on either side: "5." and ".5" both have length 2, while "."
    // alone has no digit and gives 0.
    if (i < s.size() && s[i] == '.')
        for (++i; digit(i); ++i)
            ++digits;
    if (!digits)
        return 0;

    if (exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // Looks ahead with j so that i stays at the "e" when no digit follows: "1e3" has length 3,
        // but "1e+" only 1.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (digit(j)) {
            for (i = j; digit(i); ++i) {}
        }
    }
    return i;
}

bool read_number(const std::string& s, std::size_t length, double& result) {
    // Cutting the text first keeps strtod from reading more than was matched: "0x10" has length 1
    // and gives 0, not 16.
    const double v = std::strtod(s.substr(0, length).c_str(), nullptr);
    // A number too large for a double, such as "1e999", becomes infinity and fails here, leaving
    // result untouched.
    if (!std::isfinite(v))
        return false;
    result = v;
    return true;
}

} // namespace

bool parse_leading_number(const std::string& s, double& result) {
    const std::size_t length = number_length(s, true);
    return length && read_number(s, length, result);
}

bool parse_spin_value(const std::string& s, double& result) {
    // Without a space, find gives npos and the whole text is the word; a leading space makes the
    // word empty, which fails.
    const std::string word = s.substr(0, s.find(' '));
    const std::size_t length = number_length(word, false);
    return length && length == word.size() && read_number(word, length, result);
}

Option::Option(OnChange f)
    : type("button"), min(0), max(0), idx(0), on_change(f) {}

Option::Option(bool v, OnChange f)
    : type("check"), min(0), max(0), idx(0), on_change(f) {
    defaultValue = currentValue = (v ? "true" : "false");
}

Option::Option(const char* v, OnChange f)
    : type("string"), min(0), max(0), idx(0), on_change(f) {
    defaultValue = currentValue = v;
}

Option::Option(double v, int minv, int maxv, OnChange f)
    : type("spin"), min(minv), max(maxv), idx(0), on_change(f) {
    // std::to_string writes six decimals, so 16 is stored as "16.000000"; shown() and the list
    // printer turn it back into an integer.
    defaultValue = currentValue = std::to_string(v);
}

Option::Option(const char* choices, const char* cur, OnChange f)
    : type("combo"), min(0), max(0), idx(0), on_change(f) {
    // For a combo, defaultValue holds the whole choices text, which refusal() splits into words
    // and the list prints unchanged after "default".
    defaultValue = choices;
    currentValue = cur;
}

Option::operator double() const {
    if (type != "spin")
        return currentValue == "true";
    double v = 0;
    parse_leading_number(currentValue, v);
    // Narrowing to float rounds large values: 16777217 reads as 16777216.
    return double(float(v));
}

bool Option::operator==(const char* s) const {
    // Two texts are equal when neither sorts before the other, so case is ignored here too.
    return !CaseInsensitiveLess()(currentValue, s) && !CaseInsensitiveLess()(s, currentValue);
}

void Option::operator<<(const Option& o) {
    *this = o;
    // Must follow the copy, which would overwrite the index with that of o. Putting an option into
    // an existing entry moves it to the end of the list.
    idx = insert_order++;
    changes.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t option_changes() { return changes.load(std::memory_order_relaxed); }

std::string Option::refusal(const std::string& v) const {
    if (type != "button" && type != "string" && v.empty())
        return "no value given";

    if (type == "check" && v != "true" && v != "false")
        return v + " is neither true nor false";

    if (type == "spin") {
        // Only a whole first word that is a number has a range to check;
        // words after it are kept as given.
        double n;
        if (!parse_spin_value(v, n))
            return v + " is not a number";
        // Both bounds are allowed and fractions count: with a maximum of 1024, "1024" passes and
        // "1024.5" is refused.
        if (n < min || n > max)
            return v + " is outside " + std::to_string(min) + " to " + std::to_string(max);
    }

    if (type == "combo") {
        std::istringstream ss(defaultValue);
        std::set<std::string, CaseInsensitiveLess> choices;
        for (std::string token; ss >> token;)
            choices.insert(token);
        if (!choices.count(v) || v == "var")
            return v + " is not one of its choices";
    }

    return "";
}

std::string Option::shown() const {
    // A spin default is stored with six decimals; values set later are
    // shown as they were given.
    if (type != "spin" || currentValue != defaultValue)
        return currentValue;
    double d = 0;
    parse_leading_number(defaultValue, d);
    // The conversion to int drops any fraction of the default.
    return std::to_string(int(d));
}

Option& Option::operator=(const std::string& v) {
    if (!refusal(v).empty())
        return *this;

    if (before_change)
        before_change();

    // A button stores nothing, yet its press is still counted and its handler still runs.
    if (type != "button")
        currentValue = v;
    changes.fetch_add(1, std::memory_order_relaxed);

    // Runs last because the handler reads the new value from the option, and may replace it
    // through set_in_use().
    if (on_change)
        on_change(*this);

    return *this;
}

std::ostream& operator<<(std::ostream& os, const OptionsMap& om) {
    // Print in insertion order, which the name order of the map does not
    // give.
    std::vector<std::pair<const std::string*, const Option*>> list;
    for (const auto& [name, opt] : om)
        list.emplace_back(&name, &opt);
    // Entries with equal indexes keep the map's name order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second->idx < b.second->idx; });

    for (const auto& [name, o] : list) {
        os << "\noption name " << *name << " type " << o->type;

        if (o->type == "string" || o->type == "check" || o->type == "combo")
            os << " default " << o->defaultValue;

        if (o->type == "spin") {
            double d = 0;
            parse_leading_number(o->defaultValue, d);
            // Goes through float as operator double does, so the printed default matches the value
            // the engine reads, less any fraction.
            os << " default " << int(float(d)) << " min " << o->min << " max " << o->max;
        }
    }
    return os;
}

} // namespace UCI
} // namespace Velloran
