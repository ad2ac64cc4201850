#ifndef TUNE_H_INCLUDED
#define TUNE_H_INCLUDED

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velloran {

// Registry through which engine parameters can be exposed as UCI options
// for automated tuning. Each entry creates its option(s) at start-up and
// copies the option values back into the parameters. No parameter is
// registered in a normal build, so start-up adds no option.
class Tune {
public:
    struct EntryBase {
        virtual ~EntryBase() = default;
        virtual void init_option() = 0;
        virtual void read_option() = 0;
    };

    // An int parameter tuned through a spin option of the same name.
    struct IntEntry : EntryBase {
        IntEntry(std::string n, int& v, int minv, int maxv)
            : name(std::move(n)), value(v), min(minv), max(maxv) {}
        void init_option() override;
        void read_option() override;

        std::string name;
        int& value;
        int min, max;
    };

    static Tune& instance() {
        static Tune t;
        return t;
    }

    // Start-up hook, run once the option table exists: creates every
    // entry's option in registration order, then reads them all back.
    static void init();
    static void read_options();

    static void add(std::unique_ptr<EntryBase> e) { instance().list.push_back(std::move(e)); }

private:
    Tune() = default;
    std::vector<std::unique_ptr<EntryBase>> list;
};

// Tuned values by parameter name, for reporting the outcome of a tuning run.
extern std::map<std::string, int> TuneResults;

} // namespace Velloran

#endif // #ifndef TUNE_H_INCLUDED
