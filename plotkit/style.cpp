/*
 * Turns colour text into Qt colours, pens and brushes, holds the options shared by the whole
 * program, and builds colour tables from gradient stops. The text overloads go through color, so
 * bad text throws std::invalid_argument from whichever helper was called. Options live in a single
 * object that set_options overwrites and options returns by reference. A ColorMap checks its stops
 * once on construction, and lookup_table relies on that when it interpolates them into bytes,
 * which LookupTable::argb reads back by entry.
 */
#include "plotkit/style.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace plotkit {

namespace {

// Created on first use, so it is ready even for callers that run during static initialisation.
Options& global_options() {
    static Options o;
    return o;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Text starting with # is parsed here because Qt reads eight digits with alpha first, while here
// alpha is last. "#f80" repeats each digit (15 * 17 = 255) to give 255, 136, 0; "#ff800080" gives
// 255, 128, 0 with alpha 128. Other lengths throw. Text without # is left to Qt, colour names
// included.
QColor color(std::string_view text) {
    if (!text.empty() && text.front() == '#') {
        const std::string_view h = text.substr(1);
        std::vector<int> d;
        for (char c : h) {
            const int v = hex_digit(c);
            if (v < 0) throw std::invalid_argument("plotkit::color: bad colour text '" + std::string(text) + "'");
            d.push_back(v);
        }
        if (d.size() == 3) return QColor(d[0] * 17, d[1] * 17, d[2] * 17);
        if (d.size() == 6 || d.size() == 8) {
            const int a = d.size() == 8 ? d[6] * 16 + d[7] : 255;
            return QColor(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5], a);
        }
        throw std::invalid_argument("plotkit::color: bad colour text '" + std::string(text) + "'");
    }
    const QColor c = QColor::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!c.isValid()) throw std::invalid_argument("plotkit::color: bad colour text '" + std::string(text) + "'");
    return c;
}

QColor rgba(int r, int g, int b, int a) { return QColor(r, g, b, a); }

// Replaces whatever alpha the text itself carried.
QColor with_alpha(std::string_view text, int a) {
    QColor c = color(text);
    c.setAlpha(a);
    return c;
}

// alpha is inserted as given, and the alpha of the colour text is dropped.
std::string css_rgba(std::string_view text, std::string_view alpha) {
    const QColor c = color(text);
    return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
           std::string(alpha) + ")";
}

QPen pen(const QColor& c, double width, Qt::PenStyle style) {
    QPen p(c, width, style);
    // Cosmetic pens keep their width in pixels whatever the painter's scale.
    p.setCosmetic(true);
    return p;
}

QPen pen(std::string_view c, double width, Qt::PenStyle style) { return pen(color(c), width, style); }

QBrush brush(const QColor& c) { return QBrush(c); }
QBrush brush(std::string_view c) { return QBrush(color(c)); }

void set_options(const Options& options) { global_options() = options; }
const Options& options() { return global_options(); }

QRgb LookupTable::argb(int i) const {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
    // An entry outside the table, or one with fewer than three channels, reads as fully
    // transparent. With 3 channels entry 2 occupies bytes 6 to 8.
    if (i < 0 || channels < 3 || at + static_cast<std::size_t>(channels) > bytes.size()) return qRgba(0, 0, 0, 0);
    const int a = channels >= 4 ? bytes[at + 3] : 255;
    return qRgba(bytes[at], bytes[at + 1], bytes[at + 2], a);
}

ColorMap::ColorMap(std::vector<ColorStop> stops) : stops_(std::move(stops)) {
    if (stops_.empty()) throw std::invalid_argument("plotkit::ColorMap: no stops");
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        // Strictly increasing positions keep the divisor in lookup_table above zero. The negated
        // comparison rejects equal positions as well; a single stop is allowed.
        if (!std::isfinite(stops_[i].pos) || (i > 0 && !(stops_[i].pos > stops_[i - 1].pos)))
            throw std::invalid_argument("plotkit::ColorMap: stop positions must increase (at stop " +
                                        std::to_string(i) + ")");
    }
}

// Samples the gradient at n evenly spaced positions from 0 to 1, both included, which is why n
// must be at least 2. Alpha is stored only if some stop is not opaque.
LookupTable ColorMap::lookup_table(int n) const {
    if (n < 2) throw std::invalid_argument("plotkit::ColorMap: a table needs at least 2 entries");
    bool opaque = true;
    for (const auto& s : stops_) opaque = opaque && s.color.alpha() == 255;
    LookupTable t;
    t.channels = opaque ? 3 : 4;
    t.bytes.reserve(static_cast<std::size_t>(n * t.channels));
    auto channel = [](const QColor& c, int ch) {
        switch (ch) {
            case 0: return c.red();
            case 1: return c.green();
            case 2: return c.blue();
            default: return c.alpha();
        }
    };
    for (int k = 0; k < n; ++k) {
        const double x = k == n - 1 ? 1.0 : static_cast<double>(k) / (n - 1);
        // The segment p_i <= x < p_(i+1); outside the stops the end colour holds.
        std::size_t i = 0;
        while (i + 1 < stops_.size() && stops_[i + 1].pos <= x) ++i;
        for (int ch = 0; ch < t.channels; ++ch) {
            double v;
            // Tested first because i is 0 both before the first stop and inside the first segment;
            // interpolating there would run past the end colour.
            if (x <= stops_.front().pos) {
                v = channel(stops_.front().color, ch);
            } else if (i + 1 >= stops_.size()) {
                v = channel(stops_.back().color, ch);
            } else {
                const double c0 = channel(stops_[i].color, ch);
                const double c1 = channel(stops_[i + 1].color, ch);
                v = c0 + (c1 - c0) * (x - stops_[i].pos) / (stops_[i + 1].pos - stops_[i].pos);
            }
            // Fractions are cut, not rounded: halfway from 0 to 255 is 127.5 and is stored as 127.
            const double tr = std::trunc(v);
            t.bytes.push_back(static_cast<std::uint8_t>(tr < 0 ? 0 : (tr > 255 ? 255 : tr)));
        }
    }
    return t;
}

}  // namespace plotkit
