// The barrier board's rows, its summary line and the wall lines on the price plot.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/barrier/barrier.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tables.h"
#include "deskkit/parts.h"

namespace tarsel2_panels {

namespace {

using touch_odds::BoardRow;
using touch_odds::LevelOdds;

// A wall further than this from price would squash the price plot's scale.
constexpr double WALL_WINDOW_PTS = 400.0;
constexpr double GREEN_FROM = 65.0;
constexpr double AMBER_FROM = 50.0;

std::string fixed0(double v, bool plus = false, bool grouping = false) {
    return common::shown_fixed(v, {0, plus, grouping});
}

bool zero_like(const std::optional<double>& v) { return !v || *v == 0.0; }

// The odds a row showed, by level key, for the wall labels of the same call.
using OddsMap = std::vector<std::pair<std::string, std::optional<LevelOdds>>>;

const std::optional<LevelOdds>* find_odds(const OddsMap& m, const std::string& key) {
    for (const auto& [k, o] : m)
        if (k == key) return &o;
    return nullptr;
}

void store_odds(OddsMap& m, const std::string& key, const std::optional<LevelOdds>& o) {
    for (auto& [k, v] : m)
        if (k == key) {
            v = o;
            return;
        }
    m.emplace_back(key, o);
}

std::optional<double> shown_pct(const LevelOdds& o) { return o.shrunk ? o.shrunk : o.pct; }

bool thin_sample(const std::optional<LevelOdds>& o) {
    return o && o->pct && o->grey.value_or(false) && !o->no_read.value_or(false);
}

// Live odds at their widest: a five-figure level far off, a full percentage and a count of three
// figures (no_read false).
LevelOdds widest_odds() {
    LevelOdds o;
    o.pct = 100.0;
    o.shrunk = 100.0;
    o.no_read = false;
    o.n = 400;
    o.cell = "NEG";
    return o;
}
const BoardRow FAR_ROW{"call_wall", 30800.0, -269.0, "TOUCHED", widest_odds()};

std::string row_text(const BoardRow& r, const char* header, const std::optional<LevelOdds>& odds,
                     const std::string& refused = {}) {
    const LevelOdds o = odds.value_or(LevelOdds{});
    const std::optional<double> pct = odds ? o.pct : std::nullopt;
    const std::optional<double> q = odds ? shown_pct(o) : std::nullopt;
    const bool grey = (odds && o.grey.value_or(false)) || !pct;

    std::string state_text;
    std::string state_color = GRY;
    if (const BarState* s = bar_state(r.state)) {
        state_text = s->text;
        state_color = s->color;
    } else {
        state_text = common::html_escape(r.state);
    }

    std::string dot_color;
    std::string odds_text;
    if (odds && o.no_read.value_or(false)) {
        dot_color = GRY;
        const std::array<double, 2> ci = o.ci90.value_or(std::array<double, 2>{0.0, 0.0});
        odds_text = "<b>NO READ</b> — recent odds " + fixed0(ci[0]) + "–" + fixed0(ci[1]) +
                    "% straddle 50/50 (n=" + std::to_string(o.n) + ")";
    } else {
        const double qv = zero_like(q) ? 0.0 : *q;
        dot_color = grey ? GRY : qv >= GREEN_FROM ? GRN : qv >= AMBER_FROM ? AMB : RED;
        if (!odds && !refused.empty()) {
            // A broken odds file is no missing one. Its reason may wrap: written as entities, its
            // brackets are no aside that the row keeps on one line.
            for (const char c : common::html_escape(refused))
                odds_text += c == '(' ? std::string("&#40;") : c == ')' ? std::string("&#41;") : std::string(1, c);
        } else if (!pct) {
            odds_text = "no odds yet";
        } else {
            odds_text = "holds <b>" + fixed0(*q) + "%</b> of first touches (n=" + std::to_string(o.n) + " " +
                        common::html_escape(o.cell) + ", recent-wtd)";
            if (thin_sample(odds)) odds_text += " · thin sample";
        }
    }
    const char* name = level_name(r.key);
    // The state is one word to the eye ("TESTING NOW"): a wrapped row moves it whole.
    return _dot(dot_color) + " " + header + " <b>" + (name ? std::string(name) : common::html_escape(r.key)) +
           "</b> " + fixed0(r.px, false, true) + " (" + fixed0(r.dist, true) + "pt) · " + odds_text + " " +
           deskkit::keep_together("<span style='color:" + state_color + "'>" + state_text + "</span>");
}

std::string line_text(const std::string& line) {
    return std::string("<span style='color:") + SKY + "'>" + common::html_escape(line) + "</span>";
}

std::string wall_label(std::string_view key, double v, const std::optional<LevelOdds>* odds) {
    std::string name(key);
    for (char& c : name)
        if (c == '_') c = ' ';
    std::string suffix;
    if (odds && *odds) {
        const LevelOdds& o = **odds;
        if (!o.pct || o.grey.value_or(false))
            suffix.clear();
        else if (o.no_read.value_or(false))
            suffix = " · no read";
        else
            suffix = " · holds " + fixed0(*shown_pct(o)) + "%";
    }
    return name + " " + fixed0(v, false, true) + suffix;
}

// A thin sample with a state takes a line more than live odds do. Once the scorecard shows a
// thin sample, any level row may come to hold one while a level is tested: every level row holds
// that line from now on, so a state shown later moves no row below it.
void hold_thin_rows(BarrierRows& b) {
    if (b.thin_held) return;
    b.thin_held = true;
    LevelOdds thin = widest_odds();
    thin.n = 14;
    thin.grey = true;
    const std::string form = row_text(FAR_ROW, "▼ below", thin);
    for (std::size_t i = 0; i < BAR_KEYS.size() && i < b.bar_rows.size(); ++i) reserve_forms(b.bar_rows[i], {form});
}

void on_barrier_impl(BoardView board, const tarsel2::BoardSnapshot& d) {
    FlowDeskState& st = board.state;
    st.lv_src = std::string(touch_odds::to_text(d.src));
    st.regime = d.regime;
    st.bar_line = d.board ? std::optional<std::string>(d.board->line) : std::nullopt;

    auto& rows = board.barrier.bar_rows;
    const std::array<plotkit::InfiniteLine*, 4> lines = board.bar_lines.all();

    if (!d.board) {
        const char* reason = d.src == touch_odds::LevelSource::STALE ? "market closed / TARSEL closed" : "warming";
        put_steady(rows[0], _dot(GRY) + " no honest level source — " + reason + ". Odds return when live levels do.");
        for (std::size_t i = 1; i < rows.size(); ++i) put_steady(rows[i], "");
        put_steady(board.barrier.bar_line_lbl, "");
        for (plotkit::InfiniteLine* l : lines) {
            if (!l) throw std::logic_error("desk 2 wall line missing");
            l->hide();
        }
        return;
    }

    const touch_odds::BarrierBoardView& given = *d.board;
    std::size_t i = 0;
    OddsMap odds;
    const std::pair<const std::vector<BoardRow>*, const char*> groups[] = {{&given.above, "▲ above"},
                                                                           {&given.below, "▼ below"}};
    for (const auto& [list, header] : groups) {
        for (const BoardRow& r : *list) {
            if (i >= rows.size()) break;
            if (thin_sample(r.odds)) hold_thin_rows(board.barrier);
            store_odds(odds, r.key, r.odds);
            put_steady(rows[i], row_text(r, header, r.odds, given.odds_refused));
            ++i;
        }
    }
    for (; i < rows.size(); ++i) put_steady(rows[i], "");
    put_steady(board.barrier.bar_line_lbl, line_text(given.line));

    const touch_odds::BarrierLevels levels = d.levels.value_or(touch_odds::BarrierLevels{});
    const std::optional<double> px = st.px;
    for (std::size_t k = 0; k < BAR_KEYS.size(); ++k) {
        plotkit::InfiniteLine* line = lines[k];
        if (!line) throw std::logic_error("desk 2 wall line missing");
        const std::optional<double> v = touch_odds::level_value(levels, BAR_KEYS[k]);
        if (!zero_like(v) && !zero_like(px) && std::fabs(*v - *px) < WALL_WINDOW_PTS) {
            line->show();
            line->set_pos(*v);
            const std::string key(BAR_KEYS[k]);
            line->set_label_text(QString::fromStdString(wall_label(key, *v, find_odds(odds, key))));
        } else {
            line->hide();
        }
    }
}

}  // namespace

void on_barrier(BoardView board, const tarsel2::BoardSnapshot& d) { _safe(on_barrier_impl)(board, d); }

void reserve_board(const BarrierRows& b) {
    // A five-figure level far off with live odds or no read: the rows and the board's line get
    // the room of their longest forms before the first odds show, but only where the docks below
    // can spare it, so a full ledger there keeps its rows and may take the room back.
    LevelOdds no_read = widest_odds();
    no_read.no_read = true;
    no_read.ci90 = std::array<double, 2>{38.0, 61.0};
    const std::vector<std::string> forms = {row_text(FAR_ROW, "▼ below", widest_odds()),
                                            row_text(FAR_ROW, "▼ below", no_read)};
    // One row per level kind at most: the rows past them never fill.
    for (std::size_t i = 0; i < b.bar_rows.size(); ++i) {
        if (i < BAR_KEYS.size())
            room_for(b.bar_rows[i], forms);
        else
            put_steady(b.bar_rows[i], "");
    }
    room_for(b.bar_line_lbl,
             {line_text("NEG gamma: if call_wall 30800 BREAKS, hedging feeds the move \u2014 continuation. History: "
                        "100% holds on first touch (n=400, NEG, recent-weighted)."),
              line_text("call_wall 30800: NO READ \u2014 recent hold odds 38\u201361% straddle 50/50 (n=400). Trade "
                        "the tape, not this level's history.")});
}

}  // namespace tarsel2_panels
