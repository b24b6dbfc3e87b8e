// The TRUST LEDGER rows and the mute of meter rows whose signal the ledger grades negative.
#include <QDockWidget>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMainWindow>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tables.h"
#include "desk2_panels/trust/trust.h"
#include "desk2_panels/trust/trust_cell.h"

namespace tarsel2_panels {

namespace {

constexpr double MUTED_OPACITY = 0.45;
constexpr double GREEN_FROM_PP = 5.0;

std::string_view text_of(const common::JsonValue& v) { return {v.GetString(), v.GetStringLength()}; }

bool graded_negative(const TrustCell& c) { return graded(c) && *c.skill_pp < 0.0; }

void mute_pass(const TrustView& trust, const tarsel2::TrustStats& stats) {
    const std::pair<const char*, QLabel*> pairs[] = {
        {"ofi", trust.micro.r_ofi}, {"vpin", trust.micro.r_vpin}, {"burst", trust.micro.r_hawkes}};
    for (const auto& [cell, row] : pairs) {
        if (!row) continue;
        const bool neg = graded_negative(trust_cell(stats, cell));
        try {
            // The effect is made when a mute begins and kept while it lasts, never per record.
            if (neg && !row->graphicsEffect()) {
                auto* e = new QGraphicsOpacityEffect(row);
                e->setOpacity(MUTED_OPACITY);
                row->setGraphicsEffect(e);
            } else if (!neg && row->graphicsEffect()) {
                row->setGraphicsEffect(nullptr);
            }
        } catch (...) {
        }
    }
}

// A checked cell's flags in stored order.
std::vector<std::string> flags_of(const common::JsonValue& cell) {
    std::vector<std::string> out;
    const common::JsonValue* f = common::member(cell, "flags");
    if (f && f->IsArray())
        for (const auto& x : f->GetArray()) out.emplace_back(text_of(x));
    return out;
}

std::string cell_label(std::string_view key) {
    const char* name = trust_name(key);
    return name ? std::string(name) : common::html_escape(key);
}

// A checked count as the file gives it: digits for a whole number, the shortest form otherwise.
std::string count_text(const common::JsonValue& n) {
    if (n.IsInt64()) return std::to_string(n.GetInt64());
    if (n.IsUint64()) return std::to_string(n.GetUint64());
    const double v = n.GetDouble();
    if (v == std::floor(v)) return common::shown_fixed(v, {0, false, false});
    return common::shortest_repr(v);
}

std::string cell_text(std::string_view key, const common::JsonValue& cell) {
    check_cell(cell);
    const std::vector<std::string> flags = flags_of(cell);
    const std::optional<double> skill = common::opt_number(cell, "skill_pp");
    const auto has = [&](std::string_view f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
    const bool grey = has("COLLECTING") || !skill;
    const char* dot = grey                                  ? GRY
                      : has("IMPLAUSIBLE") || has("UNSTABLE") ? RED
                      : *skill >= GREEN_FROM_PP               ? GRN
                      : *skill >= 0.0                         ? AMB
                                                              : RED;
    const std::string skill_text =
        skill ? common::shown_fixed(*skill, {1, true, false}) + "pp" : std::string(DASH_TEXT);
    std::string flag_text;
    for (std::size_t i = 0; i < flags.size(); ++i) flag_text += (i ? "," : " · ") + common::html_escape(flags[i]);
    static const common::JsonValue null_value;
    const common::JsonValue* hit = common::member(cell, "hit_pct");
    const common::JsonValue* ctl = common::member(cell, "ctrl_pct");
    return _dot(dot) + " <b>" + cell_label(key) + "</b> n=" +
           count_text(*common::member(cell, "n")) + " skill " + skill_text + " (hit " + _f(hit ? *hit : null_value, 0) +
           "% ctl " + _f(ctl ? *ctl : null_value, 0) + "%)<span style='color:" + GRY + "'>" + flag_text + "</span>";
}

// A cell the file spoils is one unusable row; the others show as written.
std::string cell_row(std::string_view key, const common::JsonValue& cell) {
    try {
        return cell_text(key, cell);
    } catch (const common::JsonError& e) {
        return _dot(GRY) + " <b>" + cell_label(key) + "</b> <span style='color:" + GRY + "'>unusable: " +
               common::html_escape(e.what()) + "</span>";
    }
}

// The height a dock needs in its column, kept on it while it is docked: a floated one is docked
// again at that height, which the ledger leaves for it.
constexpr const char* DOCKED_NEED = "tarsel2_docked_need";
// The ledger's content height while it was last docked, kept on its dock: the window gives a
// floated dock back the place it left, and rows laid out for more would not fit it.
constexpr const char* DOCKED_HEIGHT = "tarsel2_docked_height";

// Keeps DOCKED_HEIGHT as the docked content is laid out, before any record asks.
struct DockedHeight : QObject {
    explicit DockedHeight(QDockWidget* dock) : QObject(dock), dock_(dock) { dock->widget()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == dock_->widget() && !dock_->isFloating())
            dock_->setProperty(DOCKED_HEIGHT, static_cast<QResizeEvent*>(e)->size().height());
        return false;
    }
    QDockWidget* dock_;
};

// Whether a dock of area `other`, docked again, takes height from a column of area `mine`: a
// neighbour in the column, or a top or bottom dock whose area reaches over the column's corner.
bool shares_column(const QMainWindow& win, Qt::DockWidgetArea mine, Qt::DockWidgetArea other) {
    if (other == mine) return true;
    if (mine != Qt::LeftDockWidgetArea && mine != Qt::RightDockWidgetArea) return false;
    const bool left = mine == Qt::LeftDockWidgetArea;
    if (other == Qt::TopDockWidgetArea) return win.corner(left ? Qt::TopLeftCorner : Qt::TopRightCorner) == other;
    if (other == Qt::BottomDockWidgetArea)
        return win.corner(left ? Qt::BottomLeftCorner : Qt::BottomRightCorner) == other;
    return false;
}

// The height a floating dock takes back when it is docked again: what it held, and no less
// than its content needs now, at the column's width when that is known, under a docked title.
int docked_back(const QDockWidget& d, int frame, int width) {
    int need = d.minimumHeight();
    if (const QWidget* w = d.widget()) {
        int content = w->minimumSizeHint().height();
        if (width > 0 && w->layout() && w->layout()->hasHeightForWidth())
            content = std::max(content, w->layout()->totalHeightForWidth(width));
        need = std::max(need, content + frame);
    }
    const QVariant kept = d.property(DOCKED_NEED);
    return kept.isValid() ? std::max(need, kept.toInt()) : need;
}

// The content height the ledger may take without its dock asking the window for more: what it
// has now, and what the docks beside it in its column hold beyond what they need (less what
// they lack, when one has just come to need more than it holds), less the room of any dock that
// floats and takes height from the column when it comes back. A floating ledger takes what it
// would have docked again: what its docked neighbours hold beyond their needs, less its title
// and the separator, and never more than its content last had docked. None while the dock is
// not shown.
std::optional<int> ledger_room(QDockWidget* dock) {
    QWidget* content = dock ? dock->widget() : nullptr;
    auto* win = dock ? qobject_cast<QMainWindow*>(dock->parentWidget()) : nullptr;
    if (!content || !win || !dock->isVisible()) return std::nullopt;
    const bool floating = dock->isFloating();
    const Qt::DockWidgetArea area = win->dockWidgetArea(dock);
    const int sep = win->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, win);
    const QRect mine = dock->geometry();
    int room = floating ? -sep : content->height();
    // A docked dock's title and margins; the docks share one look.
    int frame = floating ? -1 : dock->height() - content->height();
    int width = floating ? -1 : content->width();
    bool beside = false;
    std::vector<const QDockWidget*> away;
    for (QDockWidget* other : win->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == dock || !other->isVisible()) continue;
        const Qt::DockWidgetArea where = win->dockWidgetArea(other);
        if (other->isFloating()) {
            if (shares_column(*win, area, where)) away.push_back(other);
            continue;
        }
        if (where != area) continue;
        const QRect g = other->geometry();
        // Another column, or a tab over the same place.
        if (!floating && (g.right() < mine.left() || g.left() > mine.right() || g.intersects(mine))) continue;
        // Its content's own minimum is current at once; the dock's follows at the next layout.
        int need = std::max(other->minimumHeight(), other->minimumSizeHint().height());
        if (const QWidget* w = other->widget()) {
            need = std::max(need, w->minimumSizeHint().height() + g.height() - w->height());
            if (frame < 0) frame = g.height() - w->height();
            if (width < 0) width = w->width();
        }
        // Beside a floating ledger a neighbour holds the ledger's room too.
        if (!floating) other->setProperty(DOCKED_NEED, std::max(need, g.height()));
        room += g.height() - need;
        beside = true;
    }
    frame = std::max(frame, 0);
    for (const QDockWidget* other : away) room -= docked_back(*other, frame, width) + sep;
    if (!floating) return room;
    const QVariant kept = dock->property(DOCKED_HEIGHT);
    if (!beside) return kept.isValid() ? std::optional<int>(kept.toInt()) : std::nullopt;
    room -= frame;
    return kept.isValid() ? std::min(room, kept.toInt()) : room;
}

// The height the ledger's content needs for its rows as they read now, an empty row taking no
// line. Worked out from the rows rather than asked of the layout: a row shown for the asking
// would lay the window out at once, and could grow it before the fit is done.
int ledger_need(QDockWidget* dock) {
    QWidget* content = dock->widget();
    QLayout* l = content->layout();
    if (!l) return content->minimumSizeHint().height();
    const QMargins m = l->contentsMargins();
    const int w = content->width() - m.left() - m.right();
    int h = m.top() + m.bottom();
    int items = 0;
    for (int i = 0; i < l->count(); ++i) {
        const QWidget* x = l->itemAt(i)->widget();
        const auto* label = qobject_cast<const QLabel*>(x);
        if (!x || (label ? label->text().isEmpty() : x->isHidden())) continue;
        const int want = x->hasHeightForWidth() ? x->heightForWidth(w) : x->sizeHint().height();
        h += std::clamp(want, x->minimumHeight(), x->maximumHeight());
        ++items;
    }
    return h + std::max(0, items - 1) * std::max(0, l->spacing());
}

// An empty row takes no line: a squeezed dock gives its room to the cells.
void show_filled(const TrustRows& t) {
    for (QLabel* r : t.trust_rows)
        if (r && r->isHidden() != r->text().isEmpty()) r->setVisible(!r->text().isEmpty());
}

std::string more_row(std::size_t n) {
    return std::string("<span style='color:") + GRY + "'>+ " + std::to_string(n) + " more</span>";
}

// The rows the ledger last laid out, kept on its dock so they can be fitted again when the
// docks beside it come to need more or less.
constexpr const char* SHOWN_NAME = "tarsel2_ledger_rows";

struct LedgerShown : QObject {
    explicit LedgerShown(QObject* dock) : QObject(dock) { setObjectName(SHOWN_NAME); }
    std::vector<std::string> cells;  // the first rows' texts, in key order
    std::size_t count = 0;           // every cell the file holds
    std::string stamp;
};

LedgerShown* shown_on(QDockWidget* dock) {
    return dock ? dock->findChild<LedgerShown*>(SHOWN_NAME, Qt::FindDirectChildrenOnly) : nullptr;
}

// Every cell and the stamp when the rows hold them; else the cells that fit and "+ n more".
void lay_ledger(TrustRows& t, const LedgerShown& s) {
    auto& rows = t.trust_rows;
    const bool all = s.count <= rows.size();
    std::size_t shown = all ? s.count : rows.size() - 1;
    for (std::size_t i = 0; i < shown; ++i) put_row(rows[i], s.cells[i]);
    const auto tail_from = [&](std::size_t k) {
        std::size_t j = k;
        if (k < s.count)
            put_row(rows[j++], more_row(s.count - k));
        else if (j < rows.size())
            put_row(rows[j++], s.stamp);
        for (; j < rows.size(); ++j) put_row(rows[j], "");
    };
    tail_from(shown);
    // The rows a long ledger cannot show in its dock are counted instead: no file grows the window.
    if (const auto room = ledger_room(t.dock))
        while (shown > 0 && ledger_need(t.dock) > *room) tail_from(--shown);
    show_filled(t);
}

void on_trust_impl(TrustView trust, const tarsel2::TrustStats& d) {
    // Stored first: the desk read's gate sees this record whatever the rows make of it.
    auto stored = std::make_shared<tarsel2::TrustStats>();
    const bool empty = !d.doc.IsObject() || d.doc.MemberCount() == 0;
    if (!empty) common::copy_json(stored->doc, d.doc, stored->doc.GetAllocator());
    stored->refused = d.refused;
    trust.trust_stats = std::shared_ptr<const tarsel2::TrustStats>(stored);
    const tarsel2::TrustStats& stats = *stored;

    mute_pass(trust, stats);

    auto& rows = trust.trust.trust_rows;
    std::size_t i = 0;
    if (empty) {
        put_row(rows[0], _dot(GRY) + (d.refused.empty() ? std::string(" no forward stats yet — the scorer runs at every bring-up")
                                                         : " " + common::html_escape(d.refused)));
        for (i = 1; i < rows.size(); ++i) put_row(rows[i], "");
        show_filled(trust.trust);
        if (LedgerShown* shown = shown_on(trust.trust.dock)) shown->count = 0;
        return;
    }
    std::string stamp;
    if (const common::JsonValue* g = common::member(stats.doc, "generated"); g && !g->IsNull())
        stamp = g->IsString() ? std::string(text_of(*g)) : common::to_json(*g);

    // Members holding a count are cells; in key order by bytes, as the scorer's own listing.
    std::vector<std::pair<std::string_view, const common::JsonValue*>> cells;
    for (const auto& m : stats.doc.GetObject()) {
        if (!m.value.IsObject()) continue;
        const common::JsonValue* n = common::member(m.value, "n");
        if (n && !n->IsNull()) cells.emplace_back(text_of(m.name), &m.value);
    }
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::unique_ptr<LedgerShown> loose;  // rows with no dock keep nothing
    LedgerShown* shown = shown_on(trust.trust.dock);
    if (!shown && trust.trust.dock) shown = new LedgerShown(trust.trust.dock);
    if (!shown) shown = (loose = std::make_unique<LedgerShown>(nullptr)).get();
    shown->cells.clear();
    for (std::size_t k = 0; k < std::min(cells.size(), rows.size()); ++k)
        shown->cells.push_back(cell_row(cells[k].first, *cells[k].second));
    shown->count = cells.size();
    shown->stamp = std::string("<span style='color:") + GRY + "'>as of " + common::html_escape(stamp) + "</span>";
    lay_ledger(trust.trust, *shown);
}

}  // namespace

void on_trust(TrustView trust, const tarsel2::TrustStats& d) { _safe(on_trust_impl)(trust, d); }

void keep_docked_height(TrustRows& t) {
    if (t.dock && t.dock->widget()) new DockedHeight(t.dock);
}

void refit_trust(TrustRows& t) {
    _safe([](TrustRows& rows) {
        const LedgerShown* shown = shown_on(rows.dock);
        if (shown && shown->count > 0) lay_ledger(rows, *shown);
    })(t);
}

}  // namespace tarsel2_panels
