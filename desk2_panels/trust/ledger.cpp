// The TRUST LEDGER rows and the mute of meter rows whose signal the ledger grades negative.
#include <QDockWidget>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMainWindow>
#include <QResizeEvent>
#include <QTimer>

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

// The split of the ledger's column is the trader's once they drag one of the window's
// separators: while the mouse is held and after, the ledger fits its own room and takes none
// from its neighbours, until the window's size changes or a dock floats or docks again.
constexpr const char* SPLIT_NAME = "tarsel2_ledger_split";

struct SplitWatch : QObject {
    SplitWatch(const TrustRows& rows, QMainWindow* win) : QObject(rows.dock), rows_(rows), win_(win) {
        setObjectName(SPLIT_NAME);
        win->installEventFilter(this);
        // Every dock is built once the window is shown.
        QTimer::singleShot(0, this, [this] {
            for (QDockWidget* d : win_->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
                QObject::connect(d, &QDockWidget::topLevelChanged, this, [this] { laid_out_anew(); });
        });
    }
    bool may_take() const { return !held_ && !users_; }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != win_) return false;
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                held_ = true;
                at_press_ = docked();
                break;
            case QEvent::MouseButtonRelease:
                if (!held_) break;
                held_ = false;
                if (docked() != at_press_) users_ = true;
                break;
            case QEvent::Resize: {
                const auto* r = static_cast<QResizeEvent*>(e);
                if (r->size() != r->oldSize()) laid_out_anew();
                break;
            }
            default: break;
        }
        return false;
    }

private:
    std::vector<QRect> docked() const {
        std::vector<QRect> out;
        for (const QDockWidget* d : win_->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            out.push_back(d->isFloating() ? QRect() : d->geometry());
        return out;
    }
    void laid_out_anew() {
        users_ = false;
        QTimer::singleShot(0, this, [this] { refit_trust(rows_); });
    }
    TrustRows rows_;
    QMainWindow* win_;
    bool held_ = false;   // the mouse is down on the window itself: its separators
    bool users_ = false;  // the trader has moved the split since the layout was last made anew
    std::vector<QRect> at_press_;
};

bool may_take_room(const QDockWidget* dock) {
    const auto* w = dock ? dock->findChild<const SplitWatch*>(SPLIT_NAME, Qt::FindDirectChildrenOnly) : nullptr;
    return !w || w->may_take();
}

// The room the ledger's rows may take: its content's height as its dock is laid out now, and,
// docked, what the docks above it in its column hold beyond what they need and the room their
// rows keep for their longer forms, which it can take from them without the window growing. A
// floating ledger, and one whose column's split is the trader's, has its own room only.
struct Room {
    int own = 0;
    std::vector<std::pair<QDockWidget*, int>> spare;  // a neighbour and the px it can give, nearest first
    int total() const {
        int t = own;
        for (const auto& s : spare) t += s.second;
        return t;
    }
};

std::optional<Room> ledger_room(QDockWidget* dock) {
    QWidget* content = dock ? dock->widget() : nullptr;
    auto* win = dock ? qobject_cast<QMainWindow*>(dock->parentWidget()) : nullptr;
    if (!content || !dock->isVisible()) return std::nullopt;
    Room room{content->height(), {}};
    if (!win || dock->isFloating() || !may_take_room(dock)) return room;
    const Qt::DockWidgetArea area = win->dockWidgetArea(dock);
    const QRect mine = dock->geometry();
    for (QDockWidget* other : win->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == dock || !other->isVisible() || other->isFloating() || win->dockWidgetArea(other) != area) continue;
        const QRect g = other->geometry();
        // Another column, or a tab over the same place.
        if (g.right() < mine.left() || g.left() > mine.right() || g.intersects(mine)) continue;
        // Its content's own minimum is current at once; the dock's follows at the next layout.
        int need = std::max(other->minimumHeight(), other->minimumSizeHint().height());
        if (QWidget* w = other->widget()) {
            need = std::max(need, w->minimumSizeHint().height() + g.height() - w->height());
            for (QLabel* l : w->findChildren<QLabel*>()) need += room_wanted(*l);
        }
        if (g.height() > need) room.spare.emplace_back(other, g.height() - need);
    }
    std::sort(room.spare.begin(), room.spare.end(), [&](const auto& a, const auto& b) {
        return std::abs(a.first->geometry().center().y() - mine.center().y()) <
               std::abs(b.first->geometry().center().y() - mine.center().y());
    });
    return room;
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

// Set while a claim of room waits for the window's layout to finish.
constexpr const char* CLAIM_PENDING = "tarsel2_ledger_claim";

struct LedgerShown : QObject {
    explicit LedgerShown(QObject* dock) : QObject(dock) { setObjectName(SHOWN_NAME); }
    std::vector<std::string> cells;  // the first rows' texts, in key order
    std::size_t count = 0;           // every cell the file holds
    std::string stamp;
};

LedgerShown* shown_on(QDockWidget* dock) {
    return dock ? dock->findChild<LedgerShown*>(SHOWN_NAME, Qt::FindDirectChildrenOnly) : nullptr;
}

// Takes the height the ledger's rows need from the spare room of its neighbours, nearest first,
// once the window's layout in progress is done: its dock only asks for its caption and a row,
// so the window gives the room back to a neighbour that comes to need it.
void claim_room(const TrustRows& t) {
    QDockWidget* dock = t.dock;
    if (dock->property(CLAIM_PENDING).toBool()) return;
    dock->setProperty(CLAIM_PENDING, true);
    QTimer::singleShot(0, dock, [dock] {
        dock->setProperty(CLAIM_PENDING, false);
        auto* win = qobject_cast<QMainWindow*>(dock->parentWidget());
        const auto room = ledger_room(dock);
        if (!win || !room || dock->isFloating() || !may_take_room(dock)) return;
        int want = ledger_need(dock) - room->own;
        QList<QDockWidget*> docks;
        QList<int> sizes;
        int took = 0;
        for (const auto& [other, spare] : room->spare) {
            if (want <= 0) break;
            const int take = std::min(want, spare);
            docks.push_back(other);
            sizes.push_back(other->height() - take);
            took += take;
            want -= take;
        }
        if (took <= 0) return;
        docks.push_back(dock);
        sizes.push_back(dock->height() + took);
        win->resizeDocks(docks, sizes, Qt::Vertical);
    });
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
    const auto room = ledger_room(t.dock);
    if (room)
        while (shown > 0 && ledger_need(t.dock) > room->total()) tail_from(--shown);
    show_filled(t);
    if (room && ledger_need(t.dock) > room->own && !room->spare.empty()) claim_room(t);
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

namespace {

// The ledger asks its dock for its caption and one whole row only, and lays out as many cells as
// the room its dock has holds, again at every change of that room: no count of cells, float or
// re-dock can make it ask the window for more, and the same room always shows the same cells.
struct LedgerFit : QObject {
    explicit LedgerFit(const TrustRows& rows) : QObject(rows.dock), rows_(rows) {
        QWidget* content = rows.dock->widget();
        content->installEventFilter(this);
        content->setMinimumHeight(floor_height(*content));
        // A floated dock keeps its outer size, and its own frame would take from the rows' room:
        // it is grown by what the frame takes, so the same cells still fit.
        QObject::connect(rows.dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
            if (!floating) return;
            QTimer::singleShot(0, this, [this] {
                QDockWidget* dock = rows_.dock;
                const QWidget* content = dock->widget();
                if (!dock->isFloating() || docked_.isEmpty()) return;
                const QSize grow = (docked_ - content->size()).expandedTo({0, 0});
                if (!grow.isNull()) dock->resize(dock->size() + grow);
            });
        });
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == rows_.dock->widget()) {
            const auto* r = static_cast<QResizeEvent*>(e);
            if (!rows_.dock->isFloating()) docked_ = r->size();
            if (r->size() != r->oldSize()) refit_trust(rows_);
        }
        return false;
    }
    // The caption at the narrowest the column gets, one row at its cap and the count of the
    // cells it cannot show: at its floor the ledger still shows a cell.
    int floor_height(QWidget& content) const {
        QLayout* l = content.layout();
        if (!l) return content.minimumSizeHint().height();
        content.ensurePolished();
        const QMargins m = l->contentsMargins();
        const int w = std::max(content.minimumWidth(), 1) - m.left() - m.right();
        int h = m.top() + m.bottom();
        for (int i = 0; i < l->count(); ++i) {
            auto* label = qobject_cast<QLabel*>(l->itemAt(i)->widget());
            if (!label || std::find(rows_.trust_rows.begin(), rows_.trust_rows.end(), label) != rows_.trust_rows.end())
                continue;
            label->ensurePolished();
            h += (label->hasHeightForWidth() ? label->heightForWidth(w) : label->sizeHint().height()) +
                 std::max(0, l->spacing());
        }
        QLabel* row = rows_.trust_rows[0];
        row->ensurePolished();
        return h + row->maximumHeight() + std::max(0, l->spacing()) + more_line_height(*rows_.trust_rows[1], w);
    }
    static int more_line_height(QLabel& row, int width) {
        row.ensurePolished();
        const QString shown = row.text();
        row.setText(QString::fromStdString(more_row(99999999)));
        const int h = row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
        row.setText(shown);
        return std::clamp(h, row.minimumHeight(), row.maximumHeight());
    }
    TrustRows rows_;
    QSize docked_;  // the content's size when it was last docked
};

}  // namespace

void keep_fitted(TrustRows& t) {
    if (!t.dock || !t.dock->widget()) return;
    show_filled(t);
    new LedgerFit(t);
    if (auto* win = qobject_cast<QMainWindow*>(t.dock->parentWidget())) new SplitWatch(t, win);
}

void refit_trust(TrustRows& t) {
    _safe([](TrustRows& rows) {
        const LedgerShown* shown = shown_on(rows.dock);
        if (shown && shown->count > 0) lay_ledger(rows, *shown);
    })(t);
}

}  // namespace tarsel2_panels
