// The alert primitives every panel alert is built from: tone, events-log line, alert row,
// per-key cooldown and chart flag.
#include <QFont>
#include <QListWidget>
#include <QListWidgetItem>
#include <QStyle>

#include <ctime>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "desk1_panels/alerts/alerts.h"

namespace tarsel_panels {

alert_tone::Sequence tone_of(const std::string& kind) {
    static const std::map<std::string, alert_tone::Sequence> table = {
        {"sweep", {{1250, 90}, {1550, 120}}},
        {"wall", {{740, 130}}},
        {"div", {{950, 90}, {700, 110}}},
        {"em", {{600, 160}}},
        {"absorb", {{1050, 80}, {1050, 80}}},
        {"econ", {{520, 180}, {520, 180}}},
        {"aplus", {{1400, 110}, {1400, 110}, {1800, 220}}},
        {"vanna", {{900, 100}, {1200, 100}, {1600, 200}}},
    };
    const auto it = table.find(kind);
    return it != table.end() ? it->second : alert_tone::Sequence{{800, 100}};
}

void _beep(const Frame& frame, const std::string& kind) {
    if (!frame.SOUND_ON) return;
    try {
        alert_tone::play(tone_of(kind));
    } catch (...) {
    }
}

namespace {

// The alert's text broken between words into rows no wider than the tape's (the tape's rows are
// one line each): the first row carries the time, the others line up under the message.
std::vector<QString> alert_rows(const QString& head, const QString& msg, const QFontMetrics& fm, int room) {
    const QString indent(head.size(), QChar(' '));
    std::vector<QString> rows;
    QString line = head;
    bool bare = true;  // nothing of the message on this row yet
    for (const QString& word : msg.split(' ', Qt::SkipEmptyParts)) {
        const QString next = bare ? line + word : line + ' ' + word;
        if (!bare && room > 0 && fm.horizontalAdvance(next) > room) {
            rows.push_back(line);
            line = indent + word;
        } else {
            line = next;
        }
        bare = false;
    }
    rows.push_back(line);
    return rows;
}

}  // namespace

void _alert_ui(const DockContext& cx, const std::string& msg) {
    try {
        QListWidget* list = cx.view.tape_log;
        if (!list) return;
        QFont f = list->font();
        f.setBold(true);
        // The item's text margins on both sides, as the list's style draws them.
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 2;
        // A list not on screen has no width of its own yet: one row.
        const int room = list->isVisible() ? list->viewport()->width() - margin : 0;
        const QString head = QString::fromStdString(common::local_hms(cx.seams.clock->now()) + "  \xE2\x9A\xA0 ");
        const std::vector<QString> rows = alert_rows(head, QString::fromStdString(msg), QFontMetrics(f), room);
        // Inserted last row first: the alert reads top down above the older rows.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            auto item = std::make_unique<QListWidgetItem>(*r);
            item->setForeground(QColor(palette::YEL));
            item->setFont(f);
            list->insertItem(0, item.release());
        }
    } catch (...) {
    }
}

bool _cool(AlertState& alerts, const std::string& key, double secs, double now) {
    const auto it = alerts.cool.find(key);
    const double last = it != alerts.cool.end() ? it->second : 0.0;
    if (now - last < secs) return false;
    alerts.cool[key] = now;
    return true;
}

void _flag(const DockContext& cx, AlertState* alerts, const std::string& kind, std::optional<double> y) {
    const std::shared_ptr<const gex_glowmap::BarArray> ohlc = cx.view.ohlc;
    if (!y || !ohlc || ohlc->rows() == 0) return;
    if (!alerts || !alerts->flags) throw std::logic_error("no flag layer");
    const auto& styles = cx.flag_style;
    const auto it = styles.find(kind);
    const FlagStyle style = it != styles.end() ? it->second : FlagStyle{plotkit::Symbol::Circle, 9, palette::WHITE};
    plotkit::Spot s;
    s.x = ohlc->at(ohlc->rows() - 1, 0);
    s.y = *y;
    s.symbol = style.symbol;
    s.size = style.size;
    s.brush = QBrush(QColor(style.color));
    s.pen = plotkit::pen(palette::BG, 1);
    alerts->spots.push_back(s);
    alerts->flags->set_spots(std::vector<plotkit::Spot>(alerts->spots.begin(), alerts->spots.end()));
}

}  // namespace tarsel_panels
