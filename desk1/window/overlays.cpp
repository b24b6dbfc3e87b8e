// The overlay pools on the price plot, created once and moved later, and the reference lines.
#include <QColor>
#include <QPen>

#include <cmath>

#include "common/format.h"
#include "desk1/palette.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "plotkit/style.h"

namespace gex_glowmap {

namespace {

// Cosmetic pens keep their width in pixels at any zoom; otherwise the line would scale with the
// plot's axes.
QPen pen(const QColor& c, double w, Qt::PenStyle style = Qt::SolidLine) {
    QPen p(c);
    p.setWidthF(w);
    p.setStyle(style);
    p.setCosmetic(true);
    return p;
}

// Each key must also stand in REF_KEYS and ref_value, because on_refs looks lines up by it. The
// tag must hold no space, since on_refs recovers it as the label's first word.
struct RefSpec {
    const char* key;
    const char* tag;
    const char* colour;
    double position;
};
constexpr RefSpec REF_SPECS[] = {
    {"pdh", "PDH", palette::REF_PD, 0.955},        {"pdl", "PDL", palette::REF_PD, 0.955},
    {"onh", "ONH", palette::REF_ON, 0.895},        {"onl", "ONL", palette::REF_ON, 0.895},
    {"settle", "SET", palette::REF_SETTLE, 0.955}, {"wk_open", "wOPEN", palette::REF_WEEK, 0.895},
};

struct WallSpec {
    const char* key;
    const char* colour;
    double width;
    Qt::PenStyle style;
};
constexpr WallSpec WALL_SPECS[] = {
    {"near_cw", palette::RED, 2.6, Qt::SolidLine},     {"near_pw", palette::GRN, 2.6, Qt::SolidLine},
    {"flip", palette::AMB, 2.4, Qt::SolidLine},        {"hvl", palette::HVL, 3.2, Qt::SolidLine},
    {"call_wall", palette::FAR_CW, 1.1, Qt::DashLine}, {"put_wall", palette::FAR_PW, 1.1, Qt::DashLine},
};

// In price units, compared strictly: with a last close of 5000, a reference at 5150 keeps its own
// colour and one at 5151 gets REF_FAR.
constexpr double FAR_FROM_CLOSE = 150.0;

// An unknown key gives no value, which on_refs treats like a missing reference by hiding the line.
std::optional<double> ref_value(const SessionRefs& r, const std::string& key) {
    if (key == "pdh") return r.pdh;
    if (key == "pdl") return r.pdl;
    if (key == "onh") return r.onh;
    if (key == "onl") return r.onl;
    if (key == "settle") return r.settle;
    if (key == "wk_open") return r.wk_open;
    return std::nullopt;
}

}  // namespace

// Needs the price plot from build_frame and must run once, as the band and zone pools are appended
// to. The constructor calls it before starting the worker, so on_refs finds its lines in place.
void Glowmap::build_overlays() {
    plotkit::Plot& p = *frame.p;
    overlays.vwap = &p.add_curve();
    overlays.vwap->set_pen(pen(QColor(palette::GOLD), 1.6, Qt::DashLine));
    overlays.vwap->set_z(3);

    const QPen inner = pen(plotkit::with_alpha(palette::GOLD, 110), 1.0, Qt::DotLine);
    const QPen outer = pen(plotkit::with_alpha(palette::GOLD, 60), 1.0, Qt::DotLine);
    // The first two curves are the inner pair and the last two the fainter outer pair, matching
    // the +1, -1, +2, -2 sd order of the pool.
    for (int i = 0; i < 4; ++i) {
        plotkit::Curve& c = p.add_curve();
        c.set_pen(i < 2 ? inner : outer);
        c.set_z(3);
        overlays.vwap_bands.push_back(&c);
    }

    overlays.rej = &p.add_scatter();
    // Markers sit under every labelled line and the book readout, so no mark covers their text.
    overlays.rej->set_z(MARKER_Z);

    for (int i = 0; i < 6; ++i) {
        plotkit::Region& r = p.add_region(plotkit::Orientation::Horizontal);
        r.set_brush(plotkit::with_alpha(palette::ZONE, 30));
        r.set_pen(pen(plotkit::with_alpha(palette::ZONE, 70), 1.0));
        // Above the gamma background (-10) and the session lines (-8), below the liquidity heat
        // (-5) and the candles (0).
        r.set_z(-6);
        r.hide();
        overlays.zones.push_back(&r);
    }

    for (const RefSpec& s : REF_SPECS) {
        plotkit::InfiniteLine& l = p.add_line(plotkit::Orientation::Horizontal);
        l.set_pen(pen(QColor(s.colour), 1.0, Qt::DashLine));
        l.set_label(
            {s.tag, s.position, QColor(s.colour), QBrush(plotkit::with_alpha(palette::BOX_BG, 160)), QPen(Qt::NoPen)});
        l.set_z(4);
        l.hide();
        overlays.reflines[s.key] = &l;
        overlays._ref_color[s.key] = s.colour;
    }

    for (const WallSpec& s : WALL_SPECS) {
        plotkit::InfiniteLine& l = p.add_line(plotkit::Orientation::Horizontal);
        const QColor c(s.colour);
        l.set_pen(pen(c, s.width, s.style));
        l.set_label({"", 0.015, QColor(palette::WHITE), QBrush(c.darker(150)), pen(c, 1.0)});
        // Over the reversion lines: where a line has no free place left, the wall label stays
        // readable.
        l.set_z(8.5);
        l.hide();
        overlays.walls[s.key] = &l;
    }

    for (const char* key : {"down", "up"}) {
        plotkit::InfiniteLine& l = p.add_line(plotkit::Orientation::Horizontal);
        l.set_pen(pen(QColor(palette::YEL), 2.8));
        l.set_label({"", 0.72, QColor(palette::PANEL_BG), QBrush(QColor(palette::YEL)), QPen(Qt::NoPen)});
        l.set_z(8);
        l.hide();
        overlays.rev_lines[key] = &l;
    }
}

// These lines are excluded from the automatic fit, so their positions cannot stretch the time
// range.
void Glowmap::build_session_lines() {
    for (int i = 0; i < 8; ++i) {
        plotkit::InfiniteLine& l = frame.p->add_line(plotkit::Orientation::Vertical);
        l.set_pen(pen(QColor(palette::DASHED), 1.0, Qt::DashLine));
        l.set_z(-8);
        l.set_ignore_bounds(true);
        l.hide();
        overlays.sess_lines.push_back(&l);
    }
}

void Glowmap::on_refs(std::shared_ptr<const SessionRefs> refs) {
    // A null or empty record changes nothing: the previous references and their lines stay.
    if (!refs || refs->empty()) return;
    analytics.refs = refs;
    std::optional<double> last_close;
    // Without bars there is no last close, so no reference counts as far and each keeps its own
    // colour.
    if (candles.ohlc && candles.ohlc->rows() > 0) last_close = candles.ohlc->at(candles.ohlc->rows() - 1, 4);
    for (const std::string& key : REF_KEYS) {
        plotkit::InfiniteLine* line = overlays.reflines.at(key);
        const std::optional<double> v = ref_value(*refs, key);
        if (!v) {
            line->hide();
            continue;
        }
        line->set_pos(*v);
        // After the first update the text holds tag and price, so only the part before the first
        // space is kept: "PDH 5000" gives "PDH", and prices do not pile up.
        const QString current = line->label() ? line->label()->text : QString();
        const QString tag = current.section(' ', 0, 0);
        line->set_label_text(tag + " " + qs_fixed(*v));
        // A failure while colouring is dropped here, so the line is still shown at its new price.
        quietly([&] {
            const bool far = last_close && std::fabs(*v - *last_close) > FAR_FROM_CLOSE;
            line->set_label_color(QColor(far ? palette::REF_FAR : overlays._ref_color.at(key).c_str()));
        });
        line->show();
    }
    // Comes after analytics.refs is stored, because panel_view reads the references from there.
    if (panels_live()) quietly([&] { panels_->on_refs(*this, panel_view()); });
}

}  // namespace gex_glowmap
