#pragma once
// Stand-in for the outside macro-tone module. Its inputs and formulas lie outside the system: a
// program or a test installs a loader; with TARSEL_MACRO_FILE set, install_from_env installs a
// file-backed tone (a JSON object holding the keys below, read on every call).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/env.h"

namespace macro_mood {

// The cross-asset tone the desk's live analytics reads; each key absent when the source has none.
// Changes are percentages, levels in the instrument's own units.
struct Tone {
    std::optional<double> risk_tone;
    std::optional<double> semis_chg;
    std::optional<double> semis_div;
    std::optional<double> vix_lvl;
    std::optional<double> vix_chg;
    std::optional<double> vix_term;
    std::optional<double> dxy_chg;
    std::optional<double> rates_chg;
    std::optional<double> nq_vs_es;
    std::optional<double> crude_chg;
    std::optional<double> gold_chg;
    std::optional<double> btc_chg;
    std::optional<double> hyg_chg;
    std::optional<double> copper_chg;
    bool operator==(const Tone&) const = default;
};

class MacroError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Mood {
public:
    virtual ~Mood() = default;
    // nq_chg: the future's change in percent against the session's open, or none.
    virtual Tone tone(std::optional<double> nq_chg) = 0;
};

using Loader = std::function<std::shared_ptr<Mood>()>;

// Installs (or with an empty loader removes) the loader; the next load() calls it again.
void set_loader(Loader loader);
// The module: loaded on first success and kept. Throws MacroError when none is installed or the
// loader fails.
std::shared_ptr<Mood> load();
// load()->tone(nq_chg).
Tone tone(std::optional<double> nq_chg);

// Reads a tone from a JSON object file; a key missing or null is absent. Throws MacroError
// (unreadable, not an object, a key that is not a number).
Tone read_tone_file(const std::filesystem::path& file);
// A Mood over such a file, read on every call.
std::shared_ptr<Mood> file_mood(std::filesystem::path file);
// When TARSEL_MACRO_FILE is set (non-empty), installs a loader of file_mood over it. True then.
bool install_from_env(const common::Env& env);

}  // namespace macro_mood
