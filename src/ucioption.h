#ifndef UCIOPTION_H_INCLUDED
#define UCIOPTION_H_INCLUDED

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace Velloran {
namespace UCI {

class Option;

// Option names compare without regard to case: "hash", "HASH" and "Hash"
// name the same option. A name that is a prefix of another sorts first.
struct CaseInsensitiveLess {
    bool operator()(const std::string&, const std::string&) const;
};

using OptionsMap = std::map<std::string, Option, CaseInsensitiveLess>;

// One UCI option: its type, default and current value as text, the range of
// a spin option, its place in the printed list, an optional handler that
// applies a newly accepted value at once and an optional wait that comes
// before the value is stored.
class Option {
public:
    using OnChange = void (*)(const Option&);
    using Wait = void (*)();

    Option(OnChange = nullptr);                                // button
    Option(bool v, OnChange = nullptr);                        // check
    Option(const char* v, OnChange = nullptr);                 // string
    Option(double v, int minv, int maxv, OnChange = nullptr);  // spin
    Option(const char* choices, const char* cur, OnChange = nullptr); // combo

    // Assigns a value as given by "setoption". Invalid values (see
    // refusal()) are ignored; for an accepted value the wait (if any) runs,
    // then the value is stored as given and the change handler runs, even if
    // the value did not change.
    Option& operator=(const std::string& v);

    // For an option whose value or handler the search reads while it runs:
    // every accepted change first calls wait (which returns once no search
    // runs), so that neither the value nor what the handler replaces changes
    // under a search.
    Option& waits_for(Wait wait) {
        before_change = wait;
        return *this;
    }
    Option& operator=(const char* v) { return *this = std::string(v); }

    // For a change handler that could not apply the value it was given: the
    // option takes the value in use instead, without running the handler.
    void set_in_use(const std::string& v) { currentValue = v; }

    // Puts a constructed option into a table entry, numbering it in the
    // order of insertion. Never runs the handler.
    void operator<<(const Option&);

    // The value as a number: a spin option's value read as a 32-bit
    // floating-point number; for other types 1 when the value is "true",
    // else 0. Callers truncate or test for non-zero as they need.
    operator double() const;
    operator std::string() const { return currentValue; }
    bool operator==(const char* s) const;

    // Why the value v would be refused ("is not a number", ...), or the
    // empty text when it would be accepted.
    std::string refusal(const std::string& v) const;

    // The current value as the user would write it: a spin default as a
    // plain number (16, not 16.000000), any other value as it was given.
    std::string shown() const;

    const std::string& type_name() const { return type; }
    std::size_t index() const { return idx; }

private:
    friend std::ostream& operator<<(std::ostream&, const OptionsMap&);

    std::string defaultValue, currentValue, type;
    int min, max;
    std::size_t idx;
    OnChange on_change;
    Wait before_change = nullptr;
};

// How many times an option has been set or put into a table: a reader that
// keeps copies of option values reads them by name again only when this
// number has changed.
std::uint64_t option_changes();

// The option list of the "uci" reply: one "\noption name ..." line per
// option in insertion order, no newline after the last one.
std::ostream& operator<<(std::ostream&, const OptionsMap&);

// Reads the number at the start of s (optional sign, digits, optional
// fraction and exponent). False when s does not start with a number.
bool parse_leading_number(const std::string& s, double& result);

// Reads the first blank-separated word of s as a spin value: the whole word
// must be a number (optional sign, digits, optional fraction, at least one
// digit). Text after the word is not looked at. False when the word is not
// such a number ("0x10", "16abc", "1e3", "abc").
bool parse_spin_value(const std::string& s, double& result);

} // namespace UCI

extern UCI::OptionsMap Options;

} // namespace Velloran

#endif // #ifndef UCIOPTION_H_INCLUDED
