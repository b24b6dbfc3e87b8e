/*
 * Settles which market the process works on and hands out its fixed facts. Two constant tables
 * hold point thresholds and plausible bands by code; build_instruments joins them onto the
 * contract records, and the lookups return pointers into function-local statics. load copies one
 * record into a Registry, applies the environment to that copy and then settles the data directory
 * and the port. registry() keeps the result of one such load, and run_guarded forces it before a
 * program's body runs, so a bad environment ends the program early with one line.
 */
#include "registry/tarsel_instruments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "common/errors.h"
#include "common/format.h"
#include "platform/tarsel_paths/tarsel_paths.h"

namespace tarsel_instruments {

namespace {

struct PtsRow {
    const char* code;
    PointThresholds pts;
};

const std::vector<PtsRow>& pts_table() {
    // The values follow the field order of PointThresholds, so a field inserted or moved there
    // shifts the meaning of every number after it. In the ES row 85.0 is liq_band and 1.75 is
    // sc_break.
    static const std::vector<PtsRow> rows = {
        {"NQ", {2.0, 8.0, 400.0, 10.0, 3.0, 90.0, 2.0, 7.0, 6.0, 18.0, 12.0, 8.0, 5.0, 22.0, 0.5, 1.0}},
        {"ES", {0.5, 8.0, 85.0, 2.0, 0.75, 20.0, 0.5, 1.5, 1.25, 4.0, 2.5, 1.75, 1.0, 4.5, 0.25, 0.5}},
        {"GC", {0.2, 3.0, 45.0, 1.0, 0.3, 10.0, 0.2, 0.8, 0.7, 2.0, 1.4, 0.9, 0.6, 2.5, 0.2, 0.3}},
    };
    return rows;
}

struct BandRow {
    const char* code;
    PlausibleBand band;
};

// Traded ranges: NQ about 800 to 26,000, ES 670 to 7,000, GC 250 to 4,500; the largest real prints
// stay under 2,000, 10,000 and 2,000 lots, the largest option blocks under 5,000, 50,000 and 10,000.
const std::vector<BandRow>& band_table() {
    // The price limits sit just outside the tenfold margin: for ES 60 is a little under 670 / 10 =
    // 67, and 80,000 a little over 7,000 * 10 = 70,000.
    static const std::vector<BandRow> rows = {
        {"NQ", {75.0, 300'000.0, 20'000.0, 50'000.0}},
        {"ES", {60.0, 80'000.0, 100'000.0, 500'000.0}},
        {"GC", {25.0, 50'000.0, 20'000.0, 100'000.0}},
    };
    return rows;
}

std::vector<InstrumentSpec> build_instruments() {
    std::vector<InstrumentSpec> v = {
        {"NQ", "NASDAQ-100", 8770, 0.25, 20.0, 2.0, "MNQ", 25.0, 2, 100, "MNQ=F", "NQ=F", true, true, true, {}, {}},
        {"ES", "S&P 500", 8780, 0.25, 50.0, 5.0, "MES", 5.0, 2, 100, "MES=F", "ES=F", false, false, true, {}, {}},
        {"GC", "GOLD", 8790, 0.1, 100.0, 10.0, "MGC", 5.0, 1, 40, "MGC=F", "GC=F", false, false, false, {}, {}},
    };
    for (auto& spec : v) {
        // Every code in the list needs a row in both tables, because the lookups return nullptr
        // for an unknown code and the result is dereferenced at once. Use PTS and band_of here,
        // not find_instrument: that one enters INSTRUMENTS(), whose static is still being built by
        // this function.
        spec.pts = *PTS(spec.code);
        spec.band = *band_of(spec.code);
    }
    return v;
}

}  // namespace

int parse_port(const std::string& raw) {
    const std::string s(common::trim(raw));
    long long v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes a leading minus but no plus, so one plus is stepped over by hand. A minus
    // parses and is refused by the range test.
    if (!s.empty() && *first == '+') ++first;
    // ptr has to reach the end of the text: "87a0" parses as 87, stops at the "a" and is refused.
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (s.empty() || ec != std::errc() || ptr != last)
        throw RegistryError("QW_PORT is not a whole number: '" + raw + "'");
    // A port outside the TCP range would silently wrap to another one.
    if (v < 1 || v > 65535) throw RegistryError("QW_PORT is outside 1..65535: '" + raw + "'");
    return static_cast<int>(v);
}

const std::vector<InstrumentSpec>& INSTRUMENTS() {
    static const std::vector<InstrumentSpec> v = build_instruments();
    return v;
}

const PointThresholds* PTS(std::string_view code) {
    for (const auto& r : pts_table())
        if (code == r.code) return &r.pts;
    return nullptr;
}

const PlausibleBand* band_of(std::string_view code) {
    for (const auto& r : band_table())
        if (code == r.code) return &r.band;
    return nullptr;
}

const InstrumentSpec* find_instrument(std::string_view code) {
    for (const auto& spec : INSTRUMENTS())
        if (spec.code == code) return &spec;
    return nullptr;
}

std::string normalize_code(std::string_view text) {
    std::string code(common::trim(text));
    // toupper is defined only for unsigned char values and EOF, hence the parameter type.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return code;
}

Registry load(const common::Env& env, const std::filesystem::path& base) {
    Registry r;
    r.BASE = base;

    std::string code = normalize_code(env.get_or("TARSEL_INSTRUMENT", "NQ"));
    // A blank or unknown code falls back to NQ without an error, so the lookup dereferenced below
    // finds a record.
    if (code.empty() || find_instrument(code) == nullptr) code = "NQ";
    r.CODE = code;
    // This is a copy, so switching proxy_chain off below leaves the shared table as it was.
    r.I = *find_instrument(code);
    r.IS_NQ = code == "NQ";

    if (env.get("TARSEL_CUSTOMER") == std::optional<std::string>("1") && r.I.proxy_chain) r.I.proxy_chain = false;

    if (r.IS_NQ) {
        r.DATA_DIR = base;
    } else {
        std::string lower = code;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        r.DATA_DIR = base / lower;
        std::error_code ec;
        std::filesystem::create_directories(r.DATA_DIR, ec);
        // An existing directory is no error. is_directory is asked too, so that a path holding
        // something else stops the load.
        if (ec || !std::filesystem::is_directory(r.DATA_DIR, ec))
            throw RegistryError("cannot create the " + code + " data directory " + r.DATA_DIR.string());
    }

    // Only an unset QW_PORT gives the market's own port; one that is set but blank reaches
    // parse_port and throws.
    if (auto port = env.get("QW_PORT")) r.PORT = parse_port(*port);
    else r.PORT = r.I.port;
    return r;
}

std::string Registry::label(std::string_view base) const {
    if (IS_NQ) return std::string(base);
    return std::string(base) + " [" + CODE + "]";
}

std::string Registry::px(std::optional<double> v, bool bold) const {
    // Negative zero equals 0.0 and gets the dash as well.
    if (!v || *v == 0.0) return CODE + " \u2014";
    const std::string num = common::format_fixed(*v, {I.px_dec, false, true});
    if (bold) return CODE + " <b>" + num + "</b>";
    return CODE + " " + num;
}

const Registry& registry() {
    // When load throws, the static stays unset and the next call tries again; after a success the
    // environment is not read again.
    static const Registry r = load(common::system_env(), tarsel_paths::DATA_DIR());
    return r;
}

int run_guarded(int (*body)(int, char**), int argc, char** argv, const char* program) {
    try {
        (void)registry();
    } catch (const std::exception& e) {
        common::tell_stderr(program, std::string("cannot start: ") + e.what());
        return 1;
    }
    // body runs outside the try, so its own exceptions pass through to the caller.
    return body(argc, argv);
}

}  // namespace tarsel_instruments
