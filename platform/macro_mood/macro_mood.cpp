/*
 * Routes tone requests to the module that one process-wide slot loads, and supplies a file-backed
 * module for that slot. A request goes from tone() through load() to the installed Mood; for the
 * file module it ends in read_tone_file, which parses the JSON again each time. Read and value
 * failures there come out as MacroError with the cause's text kept.
 */
#include "platform/macro_mood/macro_mood.h"

#include <utility>

#include "common/json.h"
#include "common/json_cache.h"
#include "common/module_slot.h"

namespace macro_mood {
namespace {

common::Slot<Mood, MacroError>& slot() {
    static common::Slot<Mood, MacroError> s("macro_mood", "no macro-tone module installed");
    return s;
}

class FileMood final : public Mood {
public:
    explicit FileMood(std::filesystem::path f) : file_(std::move(f)) {}
    // The change passed in is ignored: the file's values are returned as they stand.
    Tone tone(std::optional<double>) override { return read_tone_file(file_); }

private:
    std::filesystem::path file_;
};

}  // namespace

void set_loader(Loader loader) { slot().set(std::move(loader)); }

std::shared_ptr<Mood> load() { return slot().load(); }

Tone tone(std::optional<double> nq_chg) { return load()->tone(nq_chg); }

Tone read_tone_file(const std::filesystem::path& file) {
    common::JsonDocument doc;
    try {
        doc = common::read_json_file(file, common::JSON_FILE_CAP);
    } catch (const std::exception& e) {
        throw MacroError(std::string("macro_mood: ") + e.what());
    }
    if (!doc.IsObject()) throw MacroError("macro_mood: " + file.string() + " is not a JSON object");
    Tone t;
    // Pairs each JSON key with the member it fills; a field added to Tone stays empty until it has
    // a row here.
    const std::pair<const char*, std::optional<double> Tone::*> keys[] = {
        {"risk_tone", &Tone::risk_tone}, {"semis_chg", &Tone::semis_chg},
        {"semis_div", &Tone::semis_div}, {"vix_lvl", &Tone::vix_lvl},
        {"vix_chg", &Tone::vix_chg},     {"vix_term", &Tone::vix_term},
        {"dxy_chg", &Tone::dxy_chg},     {"rates_chg", &Tone::rates_chg},
        {"nq_vs_es", &Tone::nq_vs_es},   {"crude_chg", &Tone::crude_chg},
        {"gold_chg", &Tone::gold_chg},   {"btc_chg", &Tone::btc_chg},
        {"hyg_chg", &Tone::hyg_chg},     {"copper_chg", &Tone::copper_chg},
    };
    // One value of the wrong type fails the whole read, so a partly filled tone is never returned.
    try {
        for (const auto& [key, m] : keys) t.*m = common::opt_number(doc, key);
    } catch (const std::exception& e) {
        throw MacroError(std::string("macro_mood: ") + e.what());
    }
    return t;
}

std::shared_ptr<Mood> file_mood(std::filesystem::path file) {
    return std::make_shared<FileMood>(std::move(file));
}

bool install_from_env(const common::Env& env) {
    return slot().install_from_env(env, "TARSEL_MACRO_FILE", [](const std::filesystem::path& p) { return file_mood(p); });
}

}  // namespace macro_mood
