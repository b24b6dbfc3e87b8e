/*
 * Turns environment texts and the active market's registry record into one Settings value,
 * refusing bad text with a SettingsError that names the variable. make_settings runs three groups
 * in order over the same Settings: the second checks the GEX_SIM tag before building a file name
 * from it, and the third builds its paths on the directory the second stored. Numeric texts pass
 * through parse_int or parse_number, literal defaults included, while registry numbers go in
 * unconverted. No state is kept between calls, so the result depends on the arguments alone.
 */
#include "desk1/settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/format.h"
#include "registry/data_files.h"

namespace gex_glowmap {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string env_text(const common::Env& env, const char* name, std::string_view fallback) {
    return env.get_or(name, fallback);
}

int env_int(const common::Env& env, const char* name, std::string_view fallback) {
    return parse_int(env_text(env, name, fallback), name);
}

// A registry default goes in as the registry's own number; only a set variable is converted.
double env_number(const common::Env& env, const char* name, double fallback) {
    // Text that is present but blank does not fall back to the registry: parse_number refuses it
    // and throws.
    const auto v = env.get(name);
    return v ? parse_number(*v, name) : fallback;
}

// A string literal default selects this overload, so "3.0" is converted exactly as a set variable
// would be.
double env_number(const common::Env& env, const char* name, std::string_view fallback) {
    return parse_number(env_text(env, name, fallback), name);
}

// The tag goes into the heartbeat file name, so a separator or ".." must never reach it.
void check_file_tag(const std::string& tag, const char* name) {
    if (!data_files::file_tag_ok(tag))
        throw SettingsError(std::string(name) + " may hold only letters, digits, '_' and '-', not " + quoted(tag));
    // A longer tag names no lock, heartbeat or simulator file the system can make.
    if (tag.size() > data_files::FILE_TAG_MAX)
        throw SettingsError(std::string(name) + " may hold at most " + std::to_string(data_files::FILE_TAG_MAX) +
                            " characters, not " + std::to_string(tag.size()));
}

}  // namespace

int parse_int(const std::string& text, const std::string& name) {
    std::string_view s = common::trim(text);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int v = 0;
    // A value outside int, such as 2147483648, sets ec, and "5.0" stops at the point with ptr
    // short of the end. Both are refused instead of being cut to fit.
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars takes a '-' itself; a second sign ("+-5") is left for it to refuse.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
        (digits.size() != s.size() && digits.front() == '-'))
        throw SettingsError(name + " is not a whole number: " + quoted(text));
    return v;
}

double parse_number(const std::string& text, const std::string& name) {
    std::string_view s = common::trim(text);
    std::string_view body = s;
    bool negate = false;
    // from_chars takes no leading '+', so the sign is removed here and put back on return.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negate = body.front() == '-';
        body.remove_prefix(1);
    }
    double v = 0.0;
    const auto [ptr, ec] =
        std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    const bool whole = ptr == body.data() + body.size();
    // A second sign or a NaN payload ("nan(1)") is not a plain number.
    const bool plain = !body.empty() && body.front() != '+' && body.front() != '-' &&
                       body.find('(') == std::string_view::npos;
    bool ok = ec == std::errc() && whole && plain && std::isfinite(v);
    // A magnitude too small for a double reads as zero; one too large, like inf and nan, is
    // no number a setting can use.
    if (ec == std::errc::result_out_of_range && whole && plain) {
        // The error code alone does not tell underflow from overflow, so the text decides.
        // "1e-400" has '-' after the 'e' and becomes 0, "1e400" does not and is refused. Without
        // an exponent, a leading "." or "0." marks the tiny case.
        const auto e = body.find_first_of("eE");
        const bool tiny = e != std::string_view::npos
                              ? e + 1 < body.size() && body[e + 1] == '-'
                              : body.front() == '.' || body.substr(0, 2) == "0.";
        ok = tiny;
        // from_chars leaves v unchanged on a range error, so the zero is set explicitly.
        v = 0.0;
    }
    if (!ok) throw SettingsError(name + " is not a number: " + quoted(text));
    return negate ? -v : v;
}

void settings_group1(Settings& s, const common::Env& env, const tarsel_instruments::Registry& ti,
                     const std::filesystem::path& paths_base) {
    s.SOURCE = common::lower_ascii(env_text(env, "GEX_SOURCE", "live"));
    // parent_path drops the last component: a base of /x/data gives
    // /x/backtest/data/nq_1min_continuous.parquet. With a trailing slash only the slash is
    // dropped, and the path would land inside the base.
    s.INTERNAL_PARQUET =
        paths_base.parent_path() / "backtest" / "data" / "nq_1min_continuous.parquet";
    s.GAMMA_SEC_LIVE = env_int(env, "GEX_GAMMA_SEC_LIVE", "5");
    s.DOM_BANDS = env_int(env, "GEX_DOM_BANDS", "10");
    s.LIQ_VIEW_BAND = env_number(env, "GEX_LIQ_BAND", ti.I.pts.liq_band);
    s.SHOW_LIQ = env_text(env, "GEX_LIQ", "1") == "1";
    s.FUT_TICKER = ti.I.fut_ticker;
}

void settings_group2(Settings& s, const common::Env& env, const tarsel_instruments::Registry& ti) {
    // Trimming comes before the check, so blanks around a tag are accepted while a blank inside it
    // is still refused.
    s.SIM = std::string(common::trim(env_text(env, "GEX_SIM", "")));
    check_file_tag(s.SIM, "GEX_SIM");
    s.SFX = s.SIM.empty() ? "" : "_" + s.SIM;
    s.DIR = ti.DATA_DIR;
    s.PT_STATUS_JSON = s.DIR / data_files::tagged(data_files::BOT_STATUS_JSON, s.SIM);
    s.NEARGEX_EM = env_number(env, "GEX_NEARGEX_EM", "3.0");
    s.MACRO_MODE = common::lower_ascii(std::string(common::trim(env_text(env, "GEX_MACRO", "on"))));
    s.PT_TREND_BLOCK = env_number(env, "GEX_TRENDBLOCK", "45");
    s.DOM_RANGE = ti.I.pts.dom_range;
    s.DOM_TOUCH = ti.I.pts.dom_touch;
    s.LIQ_TGT_RANGE = ti.I.pts.liq_tgt_range;
    s.LIQ_POOL_ZONE = ti.I.pts.liq_pool_zone;
    s.TL_SWEEP_SZ = env_number(env, "TL_SWEEP_SZ", "90");
    s.TL_SWEEP_PTS = env_number(env, "TL_SWEEP_PTS", ti.I.pts.sweep_pts);
    s.TAPE_MIN_LOTS = env_number(env, "TL_TAPE_MIN", "2");
    s.TAPE_BIG_LOTS = env_number(env, "TL_TAPE_BIG", "10");
    s.GEX_CHAIN_MODE = common::lower_ascii(std::string(common::trim(env_text(env, "GEX_CHAIN", "shadow"))));
    s.DX_IV_ENTER_LO = env_number(env, "GEX_DX_IV_ENTER_LO", "0.06");
    s.DX_IV_ENTER_HI = env_number(env, "GEX_DX_IV_ENTER_HI", "0.45");
    s.DX_IV_EXIT_LO = env_number(env, "GEX_DX_IV_EXIT_LO", "0.04");
    s.DX_IV_EXIT_HI = env_number(env, "GEX_DX_IV_EXIT_HI", "0.50");
}

void settings_group3(Settings& s) {
    // DIR must already be set by the second group. With an empty DIR this would be a bare relative
    // name, resolved against the working directory.
    s.NEWSRISK_FILE = s.DIR / "news_risk.json";
    s.TARSEL_EVENTS_LOG = s.DIR / data_files::DESK1_EVENTS_LOG;
}

Settings make_settings(const common::Env& env, const tarsel_instruments::Registry& ti,
                       const std::filesystem::path& paths_base) {
    // A throw from any group leaves here before the return, so a caller never receives a
    // half-filled Settings.
    Settings s;
    settings_group1(s, env, ti, paths_base);
    settings_group2(s, env, ti);
    settings_group3(s);
    return s;
}

}  // namespace gex_glowmap
