// The gamma refresh, the wall labels and the gamma background.
#include "desk1/window/gamma_view.h"

#include <QRectF>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/format.h"

#include "common/json_cache.h"
#include "desk1/chart/chart_core.h"
#include "desk1/money.h"
#include "desk1/settings.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/trader_view.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"

namespace gex_glowmap {

namespace {

constexpr double LVL_STATS_TTL = 300.0;
constexpr const char* LVL_STATS_FILE = data_files::LEVEL_STATS_JSON;

struct WallName {
    const char* key;
    const char* name;
};
// The order matters: on_gamma goes through the table from top to bottom, and among walls at one
// price the last entry carries the label. Each key must also exist in overlays.walls, where at()
// throws for an unknown one.
constexpr WallName WALL_NAMES[] = {
    {"near_cw", "Call Wall"},  {"near_pw", "Put Wall"}, {"flip", "Gamma Flip"},
    {"hvl", "\xE2\x98\x85 HVL (magnet)"}, {"call_wall", "far CW"}, {"put_wall", "far PW"},
};

// The worker always fills the record; one without spot or strikes stands for the empty map.
bool empty_levels(const GammaLevels& lv) {
    // hvl and total are not looked at, so a record holding only those still counts as empty.
    return lv.nq_spot == 0.0 && lv.strikes.empty() && !lv.near_cw && !lv.near_pw && !lv.call_wall && !lv.put_wall &&
           !lv.flip;
}

std::optional<double> level_price(const GammaLevels& lv, std::string_view key) {
    if (empty_levels(lv)) return std::nullopt;
    if (key == "near_cw") return lv.near_cw;
    if (key == "near_pw") return lv.near_pw;
    if (key == "flip") return lv.flip;
    if (key == "hvl") return lv.hvl;
    if (key == "call_wall") return lv.call_wall;
    if (key == "put_wall") return lv.put_wall;
    return std::nullopt;
}

// Flip and HVL have no dollar value here; the 0.0 makes on_gamma go on to the next name at that
// price.
double wall_dollar(const GammaLevels& lv, std::string_view key) {
    if (key == "near_cw") return lv.near_cw_val;
    if (key == "near_pw") return lv.near_pw_val;
    if (key == "call_wall") return lv.call_wall_val;
    if (key == "put_wall") return lv.put_wall_val;
    return 0.0;
}

gex_store::LevelsRow levels_row(const GammaLevels* lv) {
    gex_store::LevelsRow row;
    if (!lv || empty_levels(*lv)) return row;
    row.regime = lv->regime;
    row.total = lv->total;
    row.call_wall = lv->call_wall;
    row.put_wall = lv->put_wall;
    row.flip = lv->flip;
    row.hvl = lv->hvl;
    return row;
}

std::optional<double> last_close(const Glowmap& w) {
    const auto& o = w.candles.ohlc;
    if (o && o->rows() > 0 && o->cols > 4) return o->at(o->rows() - 1, 4);
    return std::nullopt;
}

void probe(const Glowmap& w, const char* op) {
    if (w.seams().probe) w.seams().probe(op);
}

}  // namespace

plotkit::LookupTable heat_table() {
    plotkit::LookupTable t;
    t.channels = 3;
    for (const auto& c : heat_lut()) t.bytes.insert(t.bytes.end(), c.begin(), c.end());
    return t;
}

std::string _wall_sfx(Glowmap& w, std::string_view key) {
    const std::string_view kind = chart::wall_kind(key);
    if (kind.empty()) return "";
    auto& cache = w.gamma._lvl_stats;
    const double now = w.seams().clock->monotonic();
    if (!cache.t || now - *cache.t > LVL_STATS_TTL) {
        // Stored before the read, so a failed read is also kept for the full period instead of
        // being repeated for each label. After a read at 1000 s, a call at 1300 s still uses the
        // cache and a later one reads again.
        cache.t = now;
        cache.d.reset();
        // Another process writes the file: whatever cannot be read now counts as no scorecard.
        try {
            const std::string text = common::read_file_text(w.seams().data_dir / LVL_STATS_FILE, common::JSON_FILE_CAP);
            cache.d = std::make_shared<const chart::LevelStats>(chart::parse_level_stats(text));
        } catch (...) {
            cache.d.reset();
        }
    }
    if (!cache.d) return "";
    return chart::wall_suffix(*cache.d, kind);
}

void _rebuild_ladder(Glowmap& w) {
    auto& b = w.gamma.ladder_build;
    // Cleared first, so an early return shows as not built and without an error; ladder_data
    // itself is then left untouched.
    b = {};
    const GammaLevels* L = w.gamma.levels.get();
    std::optional<double> px = chart::_px_of(w.candles.ohlc.get());
    // A last close of zero counts as no price: with close 0 and spot 20000 the ladder is built at
    // 20000.
    if (!px || *px == 0.0) px = L && L->nq_spot != 0.0 ? std::optional<double>(L->nq_spot) : std::nullopt;
    if (!L || L->strikes.empty() || !px) return;
    try {
        chart::build_ladder(w.gamma.ladder_data, *L, *px);
        b.built = true;
    } catch (...) {
        b.error = std::current_exception();
    }
}

// A null frame changes nothing. The arrays are stored first because later steps read them from
// gamma, and the ladder is rebuilt before the background, which paints from ladder_data.
void Glowmap::on_gamma(std::shared_ptr<const GammaFrame> f) {
    if (!f) return;
    // Step 1: the frame's arrays and record are kept as received, sharing the frame.
    gamma.grid = std::shared_ptr<const std::vector<double>>(f, &f->grid);
    // A new vector, because the boosted values differ from the frame's. The pointers around it
    // share ownership of f, so the whole frame lives as long as one of them is held.
    gamma.inten = std::make_shared<const std::vector<double>>(chart::boost_intensity(f->inten, BOOST));
    gamma.dollar_prof = std::shared_ptr<const std::vector<double>>(f, &f->dollar);
    // The window's convention: no record stands for the empty map.
    gamma.levels = empty_levels(f->levels) ? nullptr : std::shared_ptr<const GammaLevels>(f, &f->levels);
    gamma._gamma_seen_t = seams_.clock->now();

    // Read from the frame, since gamma.levels is null for an empty map. level_price then finds
    // nothing and every wall is hidden.
    const GammaLevels& lv = f->levels;
    const std::optional<double> close = last_close(*this);
    // Lines at one price share one label, on the one drawn last (over the others' pens): two
    // boxes side by side would say the same price, dollars and distance twice, and on a narrow
    // chart one would cover the other.
    auto price_text = [&](const WallName& wn) {
        // Prices match as rounded text: 20000.2 and 20000.4 both read 20,000 and share a label,
        // while 20000.4 and 20000.6 do not.
        const std::optional<double> v = level_price(lv, wn.key);
        return v ? common::format_spec(*v, ",.0f") : std::string();
    };
    for (const WallName& wn : WALL_NAMES) {
        plotkit::InfiniteLine* line = overlays.walls.at(wn.key);
        const std::optional<double> v = level_price(lv, wn.key);
        if (!v) {
            line->hide();
            continue;
        }
        line->set_pos(*v);
        line->show();
        const std::string at = price_text(wn);
        if (std::any_of(&wn + 1, std::end(WALL_NAMES), [&](const WallName& later) { return price_text(later) == at; })) {
            line->set_label_text(QString());
            continue;
        }
        std::string name;
        double dollar = 0.0;
        const char* first = nullptr;
        // Gathers the names up to this wall. If only near_cw and call_wall stand at 20000, the
        // near_cw line gets no text and the call_wall line names Call Wall, then far CW, with the
        // first nonzero dollar value and the suffix of near_cw. The loop reaches wn itself, so
        // first is always set.
        for (const WallName* e = std::begin(WALL_NAMES); e <= &wn; ++e) {
            if (price_text(*e) != at) continue;
            if (!name.empty()) name += "  \xC2\xB7  ";
            name += e->name;
            if (dollar == 0.0) dollar = wall_dollar(lv, e->key);
            if (!first) first = e->key;
        }
        const std::string sfx = _wall_sfx(*this, first);
        line->set_label_text(qs(chart::wall_label(name, *v, dollar, close, sfx)));
    }
    probe(*this, "_maybe_init_view");
    _maybe_init_view();
    quietly([&] {
        probe(*this, "log_gex");
        if (db) db->log_gex(close.value_or(0.0), levels_row(gamma.levels.get()));
    });
    _rebuild_ladder(*this);
    if (panels_live()) quietly([&] { panels_->on_gamma(*this, panel_view()); });
    probe(*this, "_draw_bg");
    _draw_bg(*this);
    quietly([&] { place_line_labels(*this); });
}

bool _paint_gex_bg(Glowmap& w) {
    if (!w.gamma.ladder_data.GEX) return false;
    const LadderGex& g = *w.gamma.ladder_data.GEX;
    const std::optional<chart::LadderImage> img = chart::ladder_image(g.bins, g.gamma);
    if (!img) return false;
    plotkit::ImageItem& item = *w.layers.img;
    // Runs only on a change of mode. The RGBA pixels bring their own colours, so the table and
    // levels of the other mode are removed.
    if (w.gamma._bg_mode != std::optional<std::string>("ladder")) {
        w.gamma._bg_mode = "ladder";
        item.clear_lut();
        item.clear_levels();
        item.set_opacity(w.bg_opacity());
    }
    item.set_rgba(1, img->ny, img->rgba);
    w.gamma._bg_span = std::make_pair(img->y0, img->y1);
    w._place_bg();
    return true;
}

// A ladder that is missing or throws falls back to the intensity column; if that is empty too,
// nothing more is drawn.
void _draw_bg(Glowmap& w) {
    bool painted = false;
    try {
        painted = _paint_gex_bg(w);
    } catch (...) {
        painted = false;
    }
    if (painted) return;
    if (!w.gamma.inten || w.gamma.inten->empty()) return;
    plotkit::ImageItem& item = *w.layers.img;
    if (w.gamma._bg_mode != std::optional<std::string>("lut")) {
        w.gamma._bg_mode = "lut";
        item.set_lut(heat_table());
        item.set_levels(0.0, 1.0);
        item.set_opacity(w.bg_opacity());
    }
    // Dropped so that _place_bg uses the grid's ends and not the span of an earlier ladder.
    w.gamma._bg_span.reset();
    const std::vector<double>& in = *w.gamma.inten;
    std::vector<double> cells;
    cells.reserve(in.size() * 4);
    // The column is repeated four times, so three values make twelve cells in an image 4 wide and
    // 3 high.
    for (int c = 0; c < 4; ++c) cells.insert(cells.end(), in.begin(), in.end());
    item.set_scalars(4, static_cast<int>(in.size()), std::move(cells));
    w._place_bg();
}

void Glowmap::_place_bg() {
    std::pair<double, double> span;
    if (gamma._bg_span) {
        span = *gamma._bg_span;
    } else {
        if (!gamma.grid || gamma.grid->empty()) return;
        span = {gamma.grid->front(), gamma.grid->back()};
    }
    const plotkit::Span x = frame.p->x_range();
    // Half a view of padding on each side: for x from 100 to 200 the image runs from 50 to 250, so
    // it still covers the view after a pan of up to 50.
    const double wpad = (x.hi - x.lo) * 0.5;
    layers.img->set_rect(QRectF(x.lo - wpad, span.first, (x.hi - x.lo) + 2.0 * wpad, span.second - span.first));
}

}  // namespace gex_glowmap
