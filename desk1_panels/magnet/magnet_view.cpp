// The magnet stage: the pick on the price chart as a graded dashed line with its band, the
// mirror line at the pick's reflection about the price, the pick published for the simulator,
// and the once-a-minute forward-log row.
#include <cmath>
#include <stdexcept>

#include "common/format.h"
#include "common/json.h"
#include "desk1/window/guard.h"
#include "desk1_panels/magnet/magnet.h"
#include "desk1_panels/magnet/magnet_log.h"

namespace tarsel_panels {

namespace {

using common::JsonValue;

inline constexpr double MAGNET_BAND_DEFAULT = 12.0;  // points, when the fusion gives none
inline constexpr double MAGNET_WEAK_CONF = 35.0;     // percent, strictly below
inline constexpr double TRUST_MIN_N = 50;
inline constexpr double UNTRUSTED_MIN_N = 100;
inline constexpr double SKILL_SHOWN_PP = 10.0;
inline constexpr double MIRROR_MOVE_PTS = 1.0;       // a target move beyond it recomputes the mirror
inline constexpr double MIRROR_MIN_N = 50;

const char* ARROW_UP = "\xE2\x96\xB2";    // ▲
const char* ARROW_DOWN = "\xE2\x96\xBC";  // ▼

// The cached report card's overall cell; null when the cache, the cell or its content is
// missing. Throws when the cell is something other than an object.
const JsonValue* all_cell(const MagnetState& magnet) {
    if (!magnet._mstats || !magnet._mstats->IsObject()) return nullptr;
    const JsonValue* a = common::member(*magnet._mstats, "all");
    if (!a || !common::json_truthy(*a)) return nullptr;
    if (!a->IsObject()) throw common::JsonError("magnet card: \"all\" is not an object");
    return a;
}

// A cell's number: none when the cell or the key is missing or null; throws on another type.
std::optional<double> opt_num(const JsonValue* cell, const char* key) {
    if (!cell) return std::nullopt;
    const JsonValue* v = common::member(*cell, key);
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsNumber()) throw common::JsonError(std::string("magnet card: \"") + key + "\" is not a number");
    return v->GetDouble();
}

// A cell value as the events log shows it: its JSON text, "None" when missing or null.
std::string raw_text(const JsonValue* cell, const char* key) {
    const JsonValue* v = cell ? common::member(*cell, key) : nullptr;
    if (!v || v->IsNull()) return "None";
    return common::to_json(*v);
}

std::string whole(double v) { return common::format_fixed(v, {0, false, false}); }
std::string grouped(double v) { return common::format_fixed(v, {0, false, true}); }
std::string signed_whole(double v) { return common::format_fixed(v, {0, true, false}); }
std::string two(double v) { return common::format_fixed(v, {2, false, false}); }

struct Grade {
    std::string suffix;
    const char* color = palette::MAGNET;
};

Grade trust_grade(const MagnetState& magnet) {
    try {
        const JsonValue* a = all_cell(magnet);
        const double n = opt_num(a, "n").value_or(0.0);
        const std::optional<double> skill = opt_num(a, "skill_pp");
        if (n < TRUST_MIN_N) return {" \xC2\xB7 unproven", palette::UNPROVEN};
        if (skill && *skill < 0 && n >= UNTRUSTED_MIN_N) return {" \xC2\xB7 \xE2\x9A\xA0 UNTRUSTED", palette::AMB};
        if (skill && *skill < 0) return {" \xC2\xB7 skill " + signed_whole(*skill) + "pp", palette::SKILL_NEG};
        if (skill && *skill >= SKILL_SHOWN_PP) return {" \xC2\xB7 skill " + signed_whole(*skill) + "pp", palette::ICE};
    } catch (...) {
    }
    return {};
}

void hide_pick(MagnetState& magnet) {
    magnet.magnet_ln->hide();
    if (magnet.magnet_band_it) magnet.magnet_band_it->hide();
}

void mirror_step(const DockContext& cx, MagnetState& magnet, const Frame& frame, double target, double px) {
    try {
        if (!magnet.mirror_ln) {
            if (!cx.view.price_plot) throw std::runtime_error("no price plot");
            auto& l = cx.view.price_plot->add_line(plotkit::Orientation::Horizontal);
            l.set_pen(plotkit::pen(palette::ICE, 2, Qt::DotLine));
            l.set_label(line_label("", 0.5, palette::ICE, plotkit::with_alpha(palette::PANEL_BG, 200)));
            l.set_z(4);
            magnet.mirror_ln = &l;
        }
        if (std::abs(target - magnet._mirror_for.value_or(1e12)) > MIRROR_MOVE_PTS) {
            magnet._mirror_for = target;
            magnet._mirror_px = 2.0 * px - target;
        }
        const JsonValue* a = all_cell(magnet);
        const std::optional<double> mpx = magnet._mirror_px;
        bool open = mpx && *mpx != 0.0;
        if (open) open = opt_num(a, "n").value_or(0.0) >= MIRROR_MIN_N;
        std::optional<double> ctrl;
        if (open) open = (ctrl = opt_num(a, "ctrl_pct")).has_value();
        if (open) {
            const double hit = opt_num(a, "hit_pct").value_or(0.0);
            magnet.mirror_ln->set_label_text(QString::fromStdString(
                std::string("LIKELY ") + (*mpx > px ? ARROW_UP : ARROW_DOWN) + " " + grouped(*mpx) + " \xC2\xB7 " +
                whole(*ctrl) + "% touch (mirror; magnet " + whole(hit) + "%)"));
            magnet.mirror_ln->set_pos(*mpx);
            magnet.mirror_ln->show();
            if (!magnet._mirror_ok_logged) {
                magnet._mirror_ok_logged = true;
                _log(frame, "mirror line LIVE at " + two(*mpx) + " (pick " + two(target) + ", px " + two(px) + ")");
            }
        } else {
            if (!magnet._mirror_gate_logged) {
                magnet._mirror_gate_logged = true;
                // Values from the card go out as their JSON text, so any text stays quoted on one line.
                _log(frame, "mirror gate closed: mpx=" + (mpx ? common::shortest_repr(*mpx) : std::string("None")) +
                                " n=" + raw_text(a, "n") + " ctrl=" + raw_text(a, "ctrl_pct"));
            }
            magnet.mirror_ln->hide();
        }
    } catch (...) {
        if (!magnet._mirror_err_logged) {
            magnet._mirror_err_logged = true;
            _log(frame, "mirror line failed: " + magnet_io::error_text(std::current_exception()));
        }
    }
}

}  // namespace

void _update_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L, const LiveAnalytics* lv,
                    double px) {
    _show_magnet(cx, records.magnet, [&] { return _compute_magnet(cx, records, L, lv, px); }, lv, px);
}

void _show_magnet(const DockContext& cx, MagnetState& magnet, const MagnetFuse& fuse, const LiveAnalytics* lv, double px) {
    if (!magnet.magnet_ln) return;
    Frame& frame = cx.frame;
    const common::Clock& clock = *cx.seams.clock;
    try {
        const std::optional<MagnetResult> res = fuse();
        if (!res) {
            hide_pick(magnet);
            if (magnet.mirror_ln) magnet.mirror_ln->hide();
            magnet.magnet_now.reset();
            return;
        }
        const MagnetResult& r = *res;
        const double band = r.extras.band != 0.0 ? r.extras.band : MAGNET_BAND_DEFAULT;
        if (!std::isfinite(r.target) || !std::isfinite(r.conf) || !std::isfinite(band))
            throw std::invalid_argument("magnet pick is not a finite number");
        const std::string weak = r.conf < MAGNET_WEAK_CONF ? " \xC2\xB7 WEAK" : "";
        const char* arrow = r.target > px ? ARROW_UP : ARROW_DOWN;

        const Grade g = trust_grade(magnet);
        magnet.magnet_ln->set_pen(plotkit::pen(g.color, 2, Qt::DashLine));
        gex_glowmap::quietly([&] { magnet.magnet_ln->set_label_color(plotkit::color(g.color)); });
        magnet.magnet_ln->set_pos(r.target);
        magnet.magnet_ln->set_label_text(QString::fromStdString(
            std::string("\xE2\x97\x8E MAGNET ") + arrow + " " + grouped(r.target) + " \xC2\xB1" + whole(band) +
            " \xC2\xB7 " + whole(r.conf) + "% \xC2\xB7 " + r.why + weak + g.suffix));
        magnet.magnet_ln->show();
        if (magnet.magnet_band_it) {
            magnet.magnet_band_it->set_bounds(r.target - band, r.target + band);
            magnet.magnet_band_it->show();
        }

        mirror_step(cx, magnet, frame, r.target, px);

        const double now = clock.now();
        magnet.magnet_now = MagnetPick{now, r.target, r.conf, r.why, band};
        // The forward log is the data directory's: only the lab writer appends its rows.
        if (cx.view.records_rows) magnet_io::forward_log_step(magnet, frame.DIR, now, px, r, band, lv);
    } catch (...) {
        magnet_io::magnet_error_step(magnet, frame.DIR, clock.now(),
                                     "magnet: " + magnet_io::error_text(std::current_exception()));
        hide_pick(magnet);
        magnet.magnet_now.reset();
    }
}

}  // namespace tarsel_panels
