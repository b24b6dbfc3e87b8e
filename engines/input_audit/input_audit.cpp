/*
 * Turns the state of the desk's inputs into a row of coloured status chips and reports when one
 * changes level. collect reads the measures through the BridgeCalls functions, hands them to the
 * small chip builders, adds the caller's chips and compares each level with the one remembered
 * under the same key. The event-loop chip depends on gui_beat being called by a one-second timer
 * between collects. The run of capped book sizes and the last levels persist from call to call, so
 * one InputAudit has to live as long as the desk it watches. chips_html then renders the result.
 */
#include "engines/input_audit/input_audit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "common/format.h"
#include "common/html.h"
#include "feed/measures/price_rules.h"

namespace input_audit {

namespace {

// Ages and windows are in seconds. Some tips spell the limits out, such as ">15s" for this one and
// "5m" for OPT_WINDOW_S, so those texts have to change along with the numbers.
constexpr double BOOK_STALE_S = 15.0;
constexpr int BOOK_THIN = 60;
constexpr double FEED_DOWN_S = 10.0;
constexpr int FLOW_BARS = 20;
constexpr double CHAIN_STALE_S = 120.0;
constexpr double OPT_WINDOW_S = 300.0;
constexpr double CROSS_FRESH_S = 120.0;
// Has to stay at or above CROSS_FRESH_S, or a root without a usable age would count as fresh.
constexpr double CROSS_MISSING_AGE_S = 999.0;
constexpr double GUI_WARN_S = 0.15;
constexpr double GUI_BAD_S = 0.6;

std::string fixed(double v, int decimals) { return common::format_fixed(v, {decimals, false, false}); }
// The integer part, toward zero; + 0.0 so a small negative prints "0", not "-0".
std::string int_part(double v) { return fixed(std::trunc(v) + 0.0, 0); }

// Fills only the functions the caller left empty, so a partly filled BridgeCalls takes the rest
// from the global bridge.
void fill_defaults(BridgeCalls& c) {
    if (!c.book_depth) c.book_depth = [] { return bridge_feed::book_depth(); };
    if (!c.book_age) c.book_age = [] { return bridge_feed::book_age(); };
    // Has to run before feed_age gets its default, since it tests whether the caller supplied one.
    // A caller's feed age with no refused age gets an empty answer, so that one source's age is
    // not judged together with the global bridge's refusals.
    if (!c.refused_age) {
        if (c.feed_age) c.refused_age = [] { return std::optional<double>(); };
        else c.refused_age = [] { return bridge_feed::refused_age(); };
    }
    if (!c.feed_age) c.feed_age = [] { return bridge_feed::feed_age(); };
    if (!c.flow) c.flow = [](int w) { return bridge_feed::flow(w); };
    if (!c.opt_flow) c.opt_flow = [](double w) { return bridge_feed::opt_flow(w); };
    if (!c.cross_state) c.cross_state = [] { return bridge_feed::cross_state(); };
}

// Empty only when both sides have no levels.
std::optional<double> largest_level(const bridge_feed::BookSide& bids, const bridge_feed::BookSide& asks) {
    std::optional<double> mx;
    for (const auto* side : {&bids, &asks}) {
        for (const auto& level : *side) {
            if (!mx || level.size > *mx) mx = level.size;
        }
    }
    return mx;
}

// The first matching check wins, so the order is the priority: a stale book hides a crossed one,
// and a crossed one hides a thin or capped one. An age of exactly 15 s is still fresh, and a depth
// of 60 is not thin.
IntegrityChip book_chip(int depth, std::optional<double> ba, std::optional<double> mx, bool capped,
                        const std::string& flag) {
    if (!ba || *ba > BOOK_STALE_S) {
        return {"book", "bad", "BOOK stale", "no fresh depth in >15s — ladder/heat are history, not now"};
    }
    // The readout keeps bids at or below the last price and asks at or above it, so a source
    // book crossed through the price reads locked there.
    if (flag == "CROSSED" || flag == "LOCKED") {
        return {"book", "warn", "BOOK " + flag,
                std::string(flag == "CROSSED" ? "best bid above best ask" : "best bid equals best ask") +
                    " — the inside market is not real; spread, microprice and imbalance are unusable"};
    }
    if (depth < BOOK_THIN) {
        return {"book", "warn", fmt::format("BOOK thin {}", depth), "aggregated ladder unusually shallow — degraded feed?"};
    }
    if (capped) {
        return {"book", "warn", fmt::format("BOOK {} · cap{}!", depth, int_part(CAP_SUSPECT)),
                fmt::format("every level ≤{} lots for {}+ min — per-level size looks CLIPPED upstream; wall "
                            "brightness is a floor, not truth",
                            int_part(CAP_SUSPECT), int_part(CAP_WINDOW_S / 60.0))};
    }
    std::string tip = fmt::format("levels in the assembled ladder · age {}s", fixed(*ba, 1));
    // A missing or zero largest size is left out of the tip.
    if (mx && *mx != 0.0) tip += " · max lvl " + int_part(*mx);
    return {"book", "ok", fmt::format("BOOK {}", depth), std::move(tip)};
}

IntegrityChip feed_chip(std::optional<double> fa, std::optional<double> refused) {
    // A feed that has never given an age counts as down.
    const bool down = !fa || *fa > FEED_DOWN_S;
    // Messages still arrive but none is usable: a scaled or negated stream, not silence.
    if (down && refused && *refused <= FEED_DOWN_S)
        return {"feed", "bad", "FEED unusable",
                "bridge prices outside the market's plausible band (scaled or negated?) — price, tape and book "
                "hold their last good values"};
    if (down) return {"feed", "bad", "FEED down", "no bridge messages — Quantower/bridge not streaming"};
    return {"feed", "ok", "FEED " + fixed(*fa, 0) + "s", "age of newest message"};
}

// The return type is that of the call, so the empty braces give an empty optional or an empty
// basket. One measure that throws then costs its own chip's content and not the whole row.
template <class F>
auto absorbed(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        return {};  // a failing measure shows its empty form
    }
}

IntegrityChip cross_chip(const bridge_feed::CrossBasket& cs) {
    std::vector<std::string> fresh;  // the basket is ordered by root, so this comes out sorted
    for (const auto& [root, quote] : cs) {
        // Ages are never missing from the client; a NaN one is the nearest thing to missing.
        const double age = std::isnan(quote.age) ? CROSS_MISSING_AGE_S : quote.age;
        if (age < CROSS_FRESH_S) fresh.push_back(root);
    }
    const std::size_t n = fresh.size();
    // Three or more fresh roots are ok, one or two are a warning, and none is "off" instead of
    // "bad".
    const char* level = n >= 3 ? "ok" : n >= 1 ? "warn" : "off";
    return {"cross", level, fmt::format("CROSS {}", n),
            "cross-asset roots with fresh prints: " + (n ? fmt::format("{}", fmt::join(fresh, ", ")) : "none")};
}

}  // namespace

// The functions hold a reference to the client, which therefore has to outlive the returned
// BridgeCalls and any InputAudit built from it. All seven are set, so fill_defaults adds nothing
// from the global bridge.
BridgeCalls bridge_of(bridge_feed::Client& client) {
    BridgeCalls c;
    c.book_depth = [&client] { return client.book_depth(); };
    c.book_age = [&client] { return client.book_age(); };
    c.feed_age = [&client] { return client.feed_age(); };
    c.refused_age = [&client] { return client.refused_age(); };
    c.flow = [&client](int w) { return client.flow(w); };
    c.opt_flow = [&client](double w) { return client.opt_flow(w); };
    c.cross_state = [&client] { return client.cross_state(); };
    return c;
}

// An empty log is replaced by one that does nothing, because collect calls _log without checking
// and an empty std::function would throw.
InputAudit::InputAudit(Log log, BridgeCalls calls, const common::Clock& clock)
    : _log(log ? std::move(log) : Log([](const std::string&) {})), calls_(std::move(calls)), clock_(clock) {
    fill_defaults(calls_);
}

std::optional<double> InputAudit::gui_lag() const {
    const double v = _gui_lag.load();
    // NaN stands for "not measured yet", which lets a plain number carry the missing state.
    if (std::isnan(v)) return std::nullopt;
    return v;
}

void InputAudit::gui_beat(double now) {
    // Zero means "use the clock", here and in collect.
    if (now == 0.0) now = clock_.now();
    if (_gui_t) {
        // Beats are expected one second apart, so anything beyond that is lag; an early beat
        // counts as zero. The first beat only records its time, so a lag exists from the second
        // one on.
        const double lag = std::max(0.0, now - *_gui_t - 1.0);
        const double prev = _gui_lag.load();
        // The first lag is taken whole and later ones are smoothed. From 0.10 s, beats 1.6 s apart
        // give 0.8 * 0.10 + 0.2 * 0.6 = 0.20 s, which moves the chip from ok to warn.
        _gui_lag.store(std::isnan(prev) ? lag : 0.8 * prev + 0.2 * lag);
    }
    _gui_t = now;
}

// True once the largest size has sat at exactly CAP_SUSPECT for the whole window with nothing
// larger seen. An empty book changes nothing.
bool InputAudit::_cap_state(std::optional<double> mx, double now) {
    if (!mx) return false;
    // One larger level shows that sizes are not being clipped, so the run is dropped and has to
    // start over.
    if (*mx > CAP_SUSPECT) {
        _cap_hits.reset();
        _cap_free_t = now;
        return false;
    }
    if (*mx == CAP_SUSPECT) {
        // Keeps the time of the first hit; later hits must not move it or the window would never
        // fill.
        if (!_cap_hits) _cap_hits = now;
        return now - *_cap_hits >= CAP_WINDOW_S && now - _cap_free_t >= CAP_WINDOW_S;
    }
    return false;  // below the cap: the current run neither ends nor restarts
}

Collected InputAudit::collect(const bridge_feed::BookSide& bids, const bridge_feed::BookSide& asks,
                              const std::optional<ChainSource>& chain_src, const std::vector<IntegrityChip>& extras,
                              double now, bool crossed) {
    if (now == 0.0) now = clock_.now();
    Collected out;
    auto& chips = out.chips;
    // Seven is the most chips built here; the chain and gui ones are left out when there is
    // nothing to show.
    chips.reserve(7 + extras.size());

    const int depth = calls_.book_depth();
    const std::optional<double> ba = calls_.book_age();
    const std::optional<double> mx = largest_level(bids, asks);
    // Runs on each collect, even when the chip will say stale, because the run is timed from the
    // sizes seen here.
    const bool capped = _cap_state(mx, now);
    // The caller's crossed flag takes precedence, since the trimmed sides passed in may only look
    // locked.
    chips.push_back(book_chip(depth, ba, mx, capped, crossed ? "CROSSED" : bridge_feed::book_flag(bids, asks)));

    const std::optional<double> fa = calls_.feed_age();
    chips.push_back(feed_chip(fa, absorbed([&] { return calls_.refused_age(); })));

    // Only whether a split exists matters here; its values are not read.
    if (absorbed([&] { return calls_.flow(FLOW_BARS); })) {
        chips.push_back({"bvsv", "ok", "BV/SV", "true buy/sell volume flowing"});
    } else {
        chips.push_back({"bvsv", "warn", "BV/SV —", "no bar flow split yet — CVD is warming or tick-rule only"});
    }

    if (chain_src) {
        // A source that gives no age is shown as 0 s old and reads ok.
        const double age = chain_src->age.value_or(0.0);
        chips.push_back({"chain", age < CHAIN_STALE_S ? "ok" : "warn",
                         "CHAIN " + chain_src->src + " " + int_part(age) + "s",
                         "options chain source driving GEX · seconds since refresh"});
    }

    if (const auto of = absorbed([&] { return calls_.opt_flow(OPT_WINDOW_S); })) {
        chips.push_back({"otape", "ok", fmt::format("OPT TAPE {}/5m", of->n),
                         "option trade prints powering DEALER PRESSURE / TIDE"});
    } else {
        chips.push_back({"otape", "off", "OPT TAPE —", "no option prints in 5m (normal overnight; red flag in RTH)"});
    }

    chips.push_back(cross_chip(absorbed([&] { return calls_.cross_state(); })));

    if (const auto lag = gui_lag()) {
        // The limits belong to the worse level: 150 ms is already warn and 600 ms is already bad.
        const char* level = *lag < GUI_WARN_S ? "ok" : *lag < GUI_BAD_S ? "warn" : "bad";
        chips.push_back({"gui", level, "GUI " + fixed(*lag * 1000.0, 0) + "ms",
                         "event-loop lag (1s timer drift, EMA) — high = redraws starving the desk"});
    }

    // Added before the comparison, so changes in the caller's chips are reported too. Keys have to
    // be distinct: two chips sharing a key but not a level would report a change on every call.
    chips.insert(chips.end(), extras.begin(), extras.end());

    for (const auto& chip : chips) {
        // A key seen for the first time is recorded without a report, so startup gives no lines. A
        // chip missing from one call keeps its old level and is compared with it when it returns.
        auto [it, first] = _prev.try_emplace(chip.key, chip.level);
        if (first) continue;
        if (it->second != chip.level) {
            // The line has to be built before the stored level is overwritten; a feed that stops
            // gives "INTEG feed ok->bad (FEED down)".
            out.trans.push_back(fmt::format("INTEG {} {}->{} ({})", chip.key, it->second, chip.level, chip.text));
            it->second = chip.level;
        }
    }
    // Logged after the loop, when the new levels are already stored.
    for (const auto& line : out.trans) _log(line);
    return out;
}

std::string_view chip_color(std::string_view level) {
    for (const auto& [name, colour] : CHIP_COLORS) {
        if (name == level) return colour;
    }
    // Caller chips may carry a level that the table does not list.
    return OTHER_CHIP_COLOR;
}

// An empty list gives an empty string. The separator goes in as it is, so it may hold markup and
// has to come from the program itself.
std::string chips_html(const std::vector<IntegrityChip>& chips, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (i) out += sep;
        out += "<span style='color:";
        // Only a colour chosen by chip_color is written, so the level's own text does not reach
        // the page.
        out += chip_color(chips[i].level);
        out += "'>";
        // Cross roots come from the bridge and caller chips from anywhere.
        out += common::html_escape(chips[i].text);
        out += "</span>";
    }
    return out;
}

}  // namespace input_audit
