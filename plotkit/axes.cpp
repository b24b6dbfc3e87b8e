/*
 * Chooses tick steps and tick texts for the plot axes and implements the Axis setters. For each
 * axis, getTickStep turns the visible range and the pixel length into a round step and stores it
 * in step_; createLabelVector then formats the ticks with that step, so it relies on the step
 * having been chosen first. Axis is a thin handle: it changes the shared core for its side and
 * asks for a full redraw.
 */
#include <QDateTime>

#include <cmath>

#include "plotkit/detail/plot_core.h"
#include "plotkit/plot.h"

namespace plotkit {

namespace {

// Distance in pixels that one tick step aims at.
constexpr double kTickPxHorizontal = 90.0;
constexpr double kTickPxVertical = 45.0;

// The step of 1, 2, 2.5 or 5 times a power of ten nearest to raw (on a log scale).
double nice_decimal_step(double raw) {
    // Needs raw > 0. For raw = 0.3 the power of ten is 0.1 and m is 3; 2.5 is the nearest
    // candidate by ratio, giving 0.25. The candidate 10 lets m = 8 round up to the next power.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / mag;
    double best = 1.0;
    for (double c : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (std::abs(std::log(c / m)) < std::abs(std::log(best / m))) best = c;
    }
    return best * mag;
}

// Counts the decimals needed to write the step exactly: 0.25 becomes 2.5 and then 25, so 2. The
// tolerance absorbs binary rounding, and the cap of 12 ends the loop for steps that never come out
// whole.
int decimals_for(double step) {
    int dec = 0;
    double scaled = step;
    while (dec < 12 && std::abs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, scaled)) {
        ++dec;
        scaled *= 10.0;
    }
    return dec;
}

std::vector<QString> plain_labels(const std::vector<double>& values, double spacing) {
    // The decimals come from the spacing, not from each value, so all labels match: with a step of
    // 0.5 they read 1.0, 1.5, 2.0.
    const int dec = decimals_for(spacing);
    std::vector<QString> out;
    out.reserve(values.size());
    for (double v : values) {
        if (std::abs(v) < spacing * 1e-9) v = 0.0;  // no "-0" from a tick a hair below zero
        out.push_back(QString::number(v, 'f', dec));
    }
    return out;
}

// Takes the values as epoch seconds and writes them as local clock time, with seconds only when
// ticks are less than a minute apart.
class ClockLabels final : public AxisLabels {
public:
    std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) override {
        std::vector<QString> out;
        out.reserve(values.size());
        const QString fmt = spacing < 60.0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
        for (double v : values) {
            // An empty text holds the place of a value that has no time, so labels and ticks stay
            // paired by index.
            if (!std::isfinite(v)) {
                out.emplace_back();
                continue;
            }
            out.push_back(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(v * 1000.0))).toString(fmt));
        }
        return out;
    }
};

class FnLabels final : public AxisLabels {
public:
    explicit FnLabels(TickLabelFn fn) : fn_(std::move(fn)) {}
    std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) override {
        return fn_ ? fn_(values, spacing) : std::vector<QString>(values.size());
    }

private:
    TickLabelFn fn_;
};

}  // namespace

std::shared_ptr<AxisLabels> labels_from(TickLabelFn fn) { return std::make_shared<FnLabels>(std::move(fn)); }
std::shared_ptr<AxisLabels> clock_time_labels() { return std::make_shared<ClockLabels>(); }

namespace detail {

double Ticker::getTickStep(const QCPRange& range) {
    const bool horizontal = axis_->orientation() == Qt::Horizontal;
    const QRect r = axis_->axisRect() ? axis_->axisRect()->rect() : QRect();
    const double len = horizontal ? r.width() : r.height();
    // At least three steps even on a tiny axis: 900 px across aims at 10 steps, 90 px upwards
    // would give 2 and gets 3.
    const double count = std::max(3.0, len / (horizontal ? kTickPxHorizontal : kTickPxVertical));
    const double raw = range.size() / count;
    // An empty or non-finite range has no usable logarithm, so a plain step of 1 stands in.
    if (!(raw > 0) || !std::isfinite(raw)) {
        step_ = 1.0;
        mTickOrigin = 0.0;
        return step_;
    }
    mTickOrigin = 0.0;
    step_ = nice_decimal_step(raw);
    // Steps under a second stay decimal; from one second on, clock units replace them, since 250
    // seconds would make poor clock ticks.
    if (spacing == TickSpacing::Time && raw >= 1.0) {
        static constexpr double kSteps[] = {1,    2,    5,    10,   15,    30,    60,    120,   300,
                                            600,  900,  1800, 3600, 7200,  10800, 21600, 43200, 86400};
        step_ = 0.0;
        for (double s : kSteps) {
            // The nearest step by ratio wins, and 0 means none chosen yet. One hour over 10 steps
            // gives raw = 360, which picks 300, five minutes.
            if (step_ == 0.0 || std::abs(std::log(s / raw)) < std::abs(std::log(step_ / raw))) step_ = s;
        }
        // Beyond a day and a half the step is a whole number of days: three days give 2.5 from the
        // decimal rule, rounded back to 3.
        if (raw > 86400.0 * 1.5) step_ = std::max(86400.0, std::round(nice_decimal_step(raw / 86400.0)) * 86400.0);
        // Ticks on whole local clock units: origin at the local zone's offset.
        const QDateTime mid = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(range.center()));
        // At UTC+2 the origin is -7200, which puts daily ticks at local midnight instead of 02:00.
        // One offset, taken at the middle of the range, serves all ticks.
        mTickOrigin = -static_cast<double>(mid.offsetFromUtc());
    }
    return step_;
}

QVector<QString> Ticker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
    const std::vector<double> values(ticks.begin(), ticks.end());
    std::vector<QString> out;
    try {
        // An installed label source comes first. Without one, clock texts need a step of at least
        // a second, because they cannot show fractions.
        if (labels)
            out = labels->tick_strings(values, step_);
        else if (spacing == TickSpacing::Time && step_ >= 1.0)
            out = ClockLabels().tick_strings(values, step_);
        else
            out = plain_labels(values, step_);
    } catch (const std::exception& e) {
        // A label source is caller's code; its exception ends here as blank labels and does not
        // pass through the plot library's drawing.
        qWarning("plotkit: tick labels failed: %s", e.what());
        out.assign(values.size(), QString());
    } catch (...) {
        out.assign(values.size(), QString());
    }
    // A source may return too few or too many texts; the result is padded with empty ones or cut
    // to one per tick.
    out.resize(values.size());
    return QVector<QString>(out.begin(), out.end());
}

}  // namespace detail

// ---- Axis ---------------------------------------------------------------------------------

void Axis::set_visible(bool on) {
    core_->axis(side_)->setVisible(on);
    core_->request_full();
}

void Axis::set_label(const QString& text) {
    // titles keeps the full text, and label() answers from it, not from what the axis currently
    // shows.
    core_->titles[side_] = text;
    core_->axis(side_)->setLabel(text);
    core_->title_fits.erase(side_);  // the label was just set whole
    core_->fit_titles();
    core_->request_full();
}

void Axis::set_label(const QString& text, const QColor& color) {
    // No redraw is requested here because set_label does it.
    core_->axis(side_)->setLabelColor(color);
    set_label(text);
}

QString Axis::label() const {
    const auto it = core_->titles.find(side_);
    return it == core_->titles.end() ? core_->axis(side_)->label() : it->second;
}

void Axis::set_tick_label_color(const QColor& color) {
    core_->axis(side_)->setTickLabelColor(color);
    core_->request_full();
}

void Axis::set_pen(const QPen& pen) {
    QCPAxis* a = core_->axis(side_);
    a->setBasePen(pen);
    a->setTickPen(pen);
    a->setSubTickPen(pen);
    core_->request_full();
}

void Axis::set_tick_font(const QFont& font) {
    core_->axis(side_)->setTickLabelFont(font);
    core_->request_full();
}

void Axis::set_tick_labels_visible(bool on) {
    core_->axis(side_)->setTickLabels(on);
    core_->request_full();
}

void Axis::set_width(int px) {
    core_->fixed_width[side_] = px;
    core_->apply_margins();
    core_->request_full();
}

void Axis::set_labels(std::shared_ptr<AxisLabels> labels) {
    // A null pointer brings back the built-in texts.
    core_->ticker(side_).labels = std::move(labels);
    core_->request_full();
}

void Axis::set_tick_spacing(TickSpacing spacing) {
    core_->ticker(side_).spacing = spacing;
    core_->request_full();
}

std::vector<std::pair<double, QString>> Axis::ticks() const {
    const QCPAxis* a = core_->axis(side_);
    const QVector<double> v = a->tickVector();
    const QVector<QString> l = a->tickVectorLabels();
    std::vector<std::pair<double, QString>> out;
    // A tick without a matching label gets an empty text, so the two vectors may differ in length.
    for (qsizetype i = 0; i < v.size(); ++i) out.emplace_back(v[i], i < l.size() ? l[i] : QString());
    return out;
}

}  // namespace plotkit
