// The regime strip above the chart: price, gamma with its 30-day percentile, the opening type,
// the market regime, expected move used, VRP, skew, bias, dealers, calendar, news and the clock.
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/format.h"
#include "common/html.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/strip/strip.h"
#include "desk1_panels/strip/longest.h"
#include "deskkit/parts.h"
#include "ledgers/gex_store/gex_store.h"

namespace tarsel_panels {

namespace {

constexpr double PCTILE_CACHE_S = 600.0;
constexpr double PCTILE_WINDOW_S = 2592000.0;  // 30 days
constexpr std::size_t PCTILE_MIN_VALUES = 500;
constexpr std::size_t OUTSIDE_NAME_CHARS = 18;

std::string fixed(double v, int decimals, bool plus = false, bool grouping = false) {
    return common::shown_fixed(v, {decimals, plus, grouping});
}

bool nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

// An outside name as the strip shows it: cut to 18 code points, then escaped.
std::string outside_name(const std::string& s) {
    return common::html_escape(common::truncate_code_points(s, OUTSIDE_NAME_CHARS));
}

// Floor division and its non-negative remainder.
std::pair<long long, long long> divmod(long long a, long long b) {
    long long q = a / b, r = a % b;
    if (r < 0) {
        r += b;
        --q;
    }
    return {q, r};
}

// The gamma head (regime, money, percentile) and its hint, two parts: the hint may take the next line.
std::pair<std::string, std::string> gamma_segment(StripState& strip, const Frame& frame, const GammaLevels& L,
                                                  double now) {
    const std::string& reg = L.regime;
    const bool pos = reg == "POSITIVE";
    const char* colour = pos ? palette::GRN : palette::RED;
    const char* hint = pos ? "dampened \xE2\x80\x94 fade edges" : "amplified \xE2\x80\x94 trends run";
    std::string pct;
    if (const auto pctl = _gex_pctile(strip, frame.DIR, L.total, now)) {
        const double p = *pctl;
        const char* pc = (p <= 10.0 || p >= 90.0) ? palette::AMB : palette::DIM;
        pct = fmt::format(" <span style='color:{}'>({}%ile/30d{})</span>", pc, fixed(p, 0),
                          (p <= 5.0 || p >= 95.0) ? " EXTREME" : "");
    }
    const std::string money = frame.slots._fmt_money(L.total);
    return {fmt::format("GAMMA <b style='color:{}'>{} {}</b>{}", colour, reg, money, pct),
            fmt::format("<span style='color:{}'>{}</span>", palette::DIM, hint)};
}

std::optional<std::string> calendar_segment(const event_clock::Calendar& econ, double now) {
    if (const auto bo = econ.blackout(now))
        return fmt::format("<b style='color:{}'>\xE2\x9B\x94 {} {:+d}m</b>", palette::ALARM, outside_name(bo->name),
                           bo->minutes);
    const auto ne = econ.next_event(now, 1440);
    if (!ne) return std::nullopt;
    const double m = ne->minutes;
    if (!std::isfinite(m) || std::fabs(m) > 1e12) throw std::invalid_argument("event minutes out of range");
    const auto [hh, mm] = divmod(static_cast<long long>(m), 60);
    const std::string when = hh != 0 ? fmt::format("{}h{:02d}m", hh, mm) : fmt::format("{}m", mm);
    return fmt::format("<span style='color:{}'>\xF0\x9F\x93\x85 {} in {}</span>",
                       m <= 45.0 ? palette::AMB : palette::TITLE, outside_name(ne->name), when);
}

std::string clock_segment(double now) {
    const long long into = static_cast<long long>(std::floor(std::fmod(now, 60.0)));
    std::string text = fmt::format("bar {:02d}s", 60 - (into < 0 ? into + 60 : into));
    const common::WallTime t = et_wall(now);
    const int hm = t.hour * 60 + t.minute;
    // The cash session runs on New York weekdays only, as its markers do.
    if (t.weekday < 5 && hm >= 9 * 60 + 30 && hm < 16 * 60) {
        const long long cd = static_cast<long long>(et_today_at(now, 16, 0) - now);
        text += fmt::format(" \xC2\xB7 close {}h{:02d}m", cd / 3600, (cd % 3600) / 60);
    }
    return std::string("<span style='color:") + palette::GRY + "'>" + text + "</span>";
}

// The lab database's trouble for as long as it lasts (the status line's notice is soon replaced):
// rows waiting for a passing cause, or none recorded at all (another desk 1 writing it included).
std::string ledger_segment(const DockContext& cx) {
    try {
        if (!cx.view.records_rows)
            return std::string("<span style='color:") + palette::AMB + "'>LEDGER \xE2\x9A\xA0 another desk writes \xE2\x80\x94 not recorded</span>";
        if (!cx.view.ledger) return {};
        const std::string reason = cx.view.ledger->reason();
        if (reason.empty()) return {};
        const std::string text = cx.view.ledger->unusable()
                                     ? "LEDGER \xE2\x9A\xA0 " + reason + " \xE2\x80\x94 not recorded"
                                     : "LEDGER \xE2\x9A\xA0 " + std::to_string(cx.view.ledger->queued()) + " queued" +
                                           (reason == "busy" ? "" : " \xE2\x80\x94 " + reason);
        return std::string("<span style='color:") + palette::AMB + "'>" + common::html_escape(text) + "</span>";
    } catch (...) {
        return {};
    }
}

std::string bias_segment(const LiveAnalytics* lv) {
    if (!lv || !lv->mkt_bias.has_value() || !lv->mkt_bias_dir.has_value()) return {};
    const double conv = lv->mkt_bias_conv.opt().value_or(0.0);
    const bool up = *lv->mkt_bias_dir > 0;
    return fmt::format("BIAS <b style='color:{}'>{} {}%</b>", up ? palette::GRN : palette::RED, up ? "LONG" : "SHORT",
                       fixed(conv * 100.0, 0));
}

void redraw_strip(const DockContext& cx, StripState& strip) {
    if (strip.strip) _update_strip(cx, strip, cx.view.last_close, true);
}

}  // namespace

std::optional<double> _gex_pctile(StripState& strip, const std::filesystem::path& dir, std::optional<double> total,
                                  double now) {
    try {
        if (!strip._gexp || now - strip._gexp->first >= PCTILE_CACHE_S) {
            const std::string cut = common::local_stamp(now - PCTILE_WINDOW_S);
            std::vector<double> vals = gex_store::gex_totals_since(dir / LAB_DB_FILE, cut);
            std::sort(vals.begin(), vals.end());
            strip._gexp.emplace(now, std::move(vals));
        }
        const std::vector<double>& vals = strip._gexp->second;
        if (!total || !std::isfinite(*total) || vals.size() < PCTILE_MIN_VALUES) return std::nullopt;
        const auto below = std::lower_bound(vals.begin(), vals.end(), *total) - vals.begin();
        return 100.0 * static_cast<double>(below) / static_cast<double>(vals.size());
    } catch (...) {
        return std::nullopt;
    }
}

// The bridge's feed by the one rule both desks use (other sources have no book to age); while it
// is live, the analytics record to hold should it go stale. Returns whether it is stale.
bool follow_feed(const DockContext& cx, StripState& strip, double now) {
    bool stale = false;
    if (cx.seams.source == "quantower") {
        std::optional<double> age;
        try {
            if (cx.seams.book_age) age = cx.seams.book_age();
        } catch (...) {
        }
        stale = strip.stale.update(deskkit::feed_live(true, age), age, now);
    } else {
        strip.stale.since.reset();
    }
    if (!stale) strip.held_lv = cx.view.last_lv;
    return stale;
}

std::shared_ptr<const LiveAnalytics> shown_lv(const DockContext& cx, const StripState& strip) {
    if (strip.stale.since && strip.held_lv) return strip.held_lv;
    return cx.view.last_lv;
}

bool strip_due(const StripState& strip, double now) { return now - strip.strip_t >= STRIP_EVERY_S; }

void _update_strip(const DockContext& cx, StripState& strip, std::optional<double> px, bool force) {
    draw_strip(cx, strip, px, force, false);
}

void draw_owed_strip(const DockContext& cx, StripState& strip, double px) {
    if (strip.draw_owed) draw_strip(cx, strip, px, true, true);
}

void draw_strip(const DockContext& cx, StripState& strip, std::optional<double> px, bool force, bool take_reading) {
    const double now = cx.seams.clock->now();
    if (!force && !strip_due(strip, now)) return;
    strip.strip_t = now;
    strip.draw_owed = false;
    ++strip.draws;

    const Frame& frame = cx.frame;
    const std::shared_ptr<const GammaLevels> levels = cx.view.levels;
    std::vector<std::string> seg;

    const bool stale = follow_feed(cx, strip, now);
    const std::shared_ptr<const LiveAnalytics> lv = shown_lv(cx, strip);
    // The pass's reading as take_bias_reading takes it after a draw: the same record.
    if (take_reading) strip.bias_lv = lv;

    std::optional<std::size_t> hint_at;
    if (levels && !levels->regime.empty()) {
        auto [head, hint] = gamma_segment(strip, frame, *levels, now);
        seg.push_back(std::move(head));
        seg.push_back(std::move(hint));
        hint_at = seg.size();  // among the parts, after the price
    }

    if (const auto ot = _opening_type(cx, strip, now); ot && !ot->empty() && *ot != "n/a") {
        const bool hot = ot->rfind("DRIVE", 0) == 0 || ot->rfind("TEST", 0) == 0;
        seg.push_back(fmt::format("OPEN <b style='color:{}'>{}</b>", hot ? palette::AMB : palette::FG, *ot));
    }

    std::optional<double> vrp;
    if (lv && levels && nonzero(lv->rv.opt()) && nonzero(levels->atm_iv)) vrp = *lv->rv / *levels->atm_iv;

    if (frame.slots._market_regime && lv) {
        try {
            const std::string mr = frame.slots._market_regime(lv->trend.opt(), vrp);
            if (!mr.empty() && mr != "WARMUP")
                seg.push_back(std::string("<b style='color:") + palette::FG + "'>" + mr + "</b>");
        } catch (...) {
        }
    }

    strip.em_used.reset();
    strip.em_shown.reset();
    if (nonzero(strip.em_anchor) && nonzero(strip.em_day) && nonzero(px)) {
        strip.em_used = std::fabs(*px - *strip.em_anchor) / *strip.em_day;
        const double used = strip.read_em_used.value_or(*strip.em_used);
        strip.em_shown = used;
        const char* c = used >= 1.0 ? palette::RED : used >= 0.8 ? palette::AMB : palette::FG;
        seg.push_back(fmt::format("EM \xC2\xB1{} <b style='color:{}'>used {}%</b>",
                                  fixed(*strip.em_day, 0, false, true), c, fixed(used * 100.0, 0)));
    }

    if (vrp) {
        seg.push_back(
            fmt::format("VRP <b style='color:{}'>{}</b>", *vrp >= 1.2 ? palette::AMB : palette::FG, fixed(*vrp, 2)));
    }

    if (levels && std::fabs(levels->skew_bias) >= 0.75) {
        const double sk = levels->skew_bias;
        seg.push_back(fmt::format("SKEW <b style='color:{}'>{}\xCF\x83 {}</b>", palette::AMB, fixed(sk, 1, true),
                                  sk > 0 ? "fear" : "greed"));
    }

    // The pass's reading, the one the meter shows; before the first pass, the strip's own.
    strip.bias_seg = bias_segment(strip.bias_lv ? strip.bias_lv.get() : lv.get());
    if (!strip.bias_seg.empty()) seg.push_back(strip.bias_seg);

    if (lv && lv->tide_net.has_value() && std::fabs(*lv->tide_net) > 25.0) {
        const bool buy = *lv->tide_net > 0;
        seg.push_back(fmt::format("DEALERS <b style='color:{}'>{}</b>", buy ? palette::GRN : palette::RED, buy ? "BUYING" : "SELLING"));
    }

    if (frame.slots._econ) {
        try {
            if (auto c = calendar_segment(*frame.slots._econ, now)) seg.push_back(std::move(*c));
        } catch (...) {
        }
    }

    if (frame.slots._news_risk) {
        try {
            if (const auto nr = frame.slots._news_risk(); nr && !nr->state.empty()) {
                seg.push_back(fmt::format("<b style='color:{}'>NEWS {}</b>",
                                          nr->state == "blackout" ? palette::ALARM : palette::AMB,
                                          common::html_escape(nr->state)));
            }
        } catch (...) {
        }
    }

    std::string chip = ledger_segment(cx);
    const bool ledger_gone = strip.ledger_shown && chip.empty();
    strip.ledger_shown = !chip.empty();
    if (!chip.empty()) seg.push_back(std::move(chip));

    seg.push_back(clock_segment(now));

    // Too long for one line, the strip wraps between its parts only and keeps its height.
    std::string px_text = cx.seams.px ? cx.seams.px(px, true) : std::string();
    // A price from a stale feed is held, not live: greyed until the feed comes back.
    if (stale) px_text = std::string("<span style='color:") + palette::GRY + "'>" + px_text + "</span>";
    std::vector<std::string> parts{std::move(px_text)};
    parts.insert(parts.end(), seg.begin(), seg.end());
    deskkit::set_steady_text(*strip.strip, QString::fromStdString(join_strip(parts, hint_at)));
    // The trouble has passed (the other desk closed, the disk has room): its line goes with it,
    // so the chart has its usual room again.
    if (ledger_gone) deskkit::release_steady_height(*strip.strip);
}

void take_bias_reading(const DockContext& cx, StripState& strip) {
    strip.bias_lv = shown_lv(cx, strip);
    if (bias_segment(strip.bias_lv.get()) != strip.bias_seg) redraw_strip(cx, strip);
}

}  // namespace tarsel_panels
