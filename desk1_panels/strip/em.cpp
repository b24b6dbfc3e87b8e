// The daily expected move: frozen once per local day from the prior settlement and the opening
// implied volatility, kept in em_state.json, drawn as the ±1σ band.
#include <cmath>
#include <exception>
#include <functional>
#include <string>

#include "common/clock.h"
#include "common/format.h"
#include "common/json.h"
#include "common/numeric.h"
#include "desk1/events.h"
#include "desk1/own_files.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/strip/strip.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"

namespace tarsel_panels {

namespace {

constexpr double EM_MIN_FRACTION = 0.0005;  // of the anchor: an iv of 0.8%
constexpr double EM_MAX_FRACTION = 0.2;     // of the anchor: an iv above 300%

std::optional<double> num(const common::JsonValue& obj, const char* key) {
    const common::JsonValue* v = common::member(obj, key);
    if (!v || !v->IsNumber()) return std::nullopt;
    const double d = v->GetDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The saved record, or an empty object for a missing, unreadable or malformed file. A record
// that cannot be used as it stands (not an object, an em that is no number, a non-zero em
// without a numeric anchor) counts as empty, so a freeze simply replaces it.
std::shared_ptr<common::JsonDocument> load_disk(const std::filesystem::path& file,
                                               const std::function<void(const std::string&)>& tell) {
    auto doc = std::make_shared<common::JsonDocument>();
    try {
        *doc = common::read_own_json_file(file, gex_glowmap::EM_STATE_CAP, tell);
    } catch (const std::exception&) {
        doc->SetObject();
        return doc;
    }
    bool usable = doc->IsObject();
    if (usable) {
        const common::JsonValue* em = common::member(*doc, "em");
        if (em && !em->IsNull()) {
            const auto e = num(*doc, "em");
            const auto a = num(*doc, "anchor");
            // A one-sigma day moves a fraction of a percent to a few percent (iv 3% to 100%); an
            // em far outside that, or an anchor that is no price, is a damaged file.
            usable = e.has_value() &&
                     (*e == 0.0 || (a && *a > 0.0 && *e >= EM_MIN_FRACTION * *a && *e <= EM_MAX_FRACTION * *a));
        }
    }
    if (!usable) doc->SetObject();
    return doc;
}

}  // namespace

void show_em_band(const DockContext& cx, StripState& strip, double anchor, double em) {
    const double hi = anchor + em, lo = anchor - em;
    const auto text = [](const char* head, double v) {
        return QString::fromStdString(head + common::format_fixed(v, {0, false, true}));
    };
    strip.em_hi->set_pos(hi);
    strip.em_hi->set_label_text(text("+1\xCF\x83 EM ", hi));
    strip.em_lo->set_pos(lo);
    strip.em_lo->set_label_text(text("\xE2\x88\x92" "1\xCF\x83 EM ", lo));
    strip.em_region->set_bounds(lo, hi);
    strip.em_hi->show();
    strip.em_lo->show();
    // Focus mode keeps the band hidden; it is placed for when focus mode ends.
    strip.em_region->set_visible(!cx.view.focus_mode);
}

std::optional<double> _db_prior_settle(const std::filesystem::path& dir, const std::string& day) {
    try {
        // The rows are stamped in machine-local time; the cash session is New York's.
        const auto c = gex_store::last_bar_close(dir / LAB_DB_FILE, day + "T" + local_hm_of_et(day, 9, 25),
                                                 local_hm_of_et(day, 9, 30), local_hm_of_et(day, 16, 1));
        if (c && *c > 0.0) return c;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<double> _db_open_ivs(const std::filesystem::path& dir, const std::string& day) {
    std::vector<double> out;
    try {
        const gex_store::TsRange day_range{day + "T" + local_hm_of_et(day, 9, 25), day + "T23:59"};
        for (const double v : gex_store::state_ivs(dir / LAB_DB_FILE, day_range, 5)) {
            if (v > 0.03 && v < 1.0) out.push_back(v);
        }
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

std::pair<std::optional<double>, std::optional<double>> _em_day(const DockContext& cx, StripState& strip) {
    const std::pair<std::optional<double>, std::optional<double>> none{std::nullopt, std::nullopt};
    const Frame& frame = cx.frame;
    const double now = cx.seams.clock->now();
    const std::string stamp = common::local_stamp(now);
    const std::string day = stamp.substr(0, 10);

    if (strip.em_frozen && strip.em_frozen->day == day)
        return {strip.em_frozen->anchor, strip.em_frozen->em};

    if (!strip._em_disk) {
        strip._em_disk = load_disk(frame.DIR / EM_STATE_FILE, [&](const std::string& line) {
            gex_glowmap::_ev(frame.DIR / data_files::DESK1_EVENTS_LOG, line, *cx.seams.clock);
        });
    }
    common::JsonDocument& disk = *strip._em_disk;
    const auto d_em = num(disk, "em");
    const bool has_em = d_em && *d_em != 0.0;
    if (has_em) {
        const common::JsonValue* d_day = common::member(disk, "day");
        const double anchor = *num(disk, "anchor");
        if (d_day && d_day->IsString() && d_day->GetString() == day) {
            const auto iv = num(disk, "iv");
            strip.em_frozen = EmFrozen{day, anchor, *d_em, iv ? *iv : 0.0};
            return {anchor, *d_em};
        }
        if (stamp.substr(11, 5) < local_hm_of_et(day, 9, 25)) return {anchor, *d_em};
    }

    std::optional<double> settle;
    if (const auto& refs = cx.view.refs; refs && refs->settle && *refs->settle != 0.0) settle = refs->settle;
    if (!settle) settle = _db_prior_settle(frame.DIR, day);
    if (!settle) return none;

    if (now - strip._em_ivq_t >= 60.0) {
        strip._em_ivq_t = now;
        strip._em_ivq = _db_open_ivs(frame.DIR, day);
    }
    const std::vector<double> ivs = strip._em_ivq.value_or(std::vector<double>{});
    const double root = std::sqrt(1.0 / DAYS_PER_YEAR);

    if (!ivs.empty()) {
        const double iv = common::median(ivs);
        const double em = *settle * iv * root;
        strip.em_frozen = EmFrozen{day, *settle, em, iv};
        auto& a = disk.GetAllocator();
        common::set_member(disk, "day", common::json_string(day, a), a);
        common::set_member(disk, "anchor", common::JsonValue(*settle), a);
        common::set_member(disk, "em", common::JsonValue(em), a);
        common::set_member(disk, "iv", common::JsonValue(iv), a);
        try {
            common::write_json_file(frame.DIR / EM_STATE_FILE, disk);
        } catch (const std::exception&) {
            // The freeze stands in memory; a later process recomputes it from the database.
        }
        return {*settle, em};
    }

    const std::shared_ptr<const GammaLevels> levels = cx.view.levels;
    if (levels && levels->atm_iv) {
        const double p = *levels->atm_iv;
        if (p > 0.03 && p < 1.0) return {*settle, *settle * p * root};
    }
    return none;
}

void on_refs(const DockContext& cx, StripState& strip, const EmDay& em_day) {
    const auto [anchor, em] = em_day;
    strip.em_anchor = anchor;
    strip.em_day = em;
    if (anchor && em && *anchor != 0.0 && *em != 0.0) show_em_band(cx, strip, *anchor, *em);
}

}  // namespace tarsel_panels
