#pragma once
// Colours, pens, brushes, the global plot options and colour maps.
#include <QBrush>
#include <QColor>
#include <QPen>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotkit {

// "#rgb", "#rrggbb" or "#rrggbbaa" (alpha LAST, unlike QColor's own "#aarrggbb"), or an SVG colour
// name. Throws std::invalid_argument on anything else.
QColor color(std::string_view text);
QColor rgba(int r, int g, int b, int a = 255);
// A named colour seen through: color(text) with its alpha set to a (0..255).
QColor with_alpha(std::string_view text, int a);
// The same in a style sheet's or rich text's words, "rgba(r,g,b,<alpha>)", alpha written as given
// ("242", "0.35").
std::string css_rgba(std::string_view text, std::string_view alpha);

// Cosmetic pens: the width is in device pixels at any zoom.
QPen pen(const QColor& c, double width = 1.0, Qt::PenStyle style = Qt::SolidLine);
QPen pen(std::string_view c, double width = 1.0, Qt::PenStyle style = Qt::SolidLine);
inline QPen pen(const char* c, double width = 1.0, Qt::PenStyle style = Qt::SolidLine) {
    return pen(std::string_view(c), width, style);
}
QBrush brush(const QColor& c);
QBrush brush(std::string_view c);
inline QBrush brush(const char* c) { return brush(std::string_view(c)); }

// Global look, read when a plot grid or an item is created: set it before building plots.
struct Options {
    bool antialias = true;
    QColor background{0x07, 0x07, 0x0c};
    QColor foreground{0xcf, 0xcf, 0xe0};
};
void set_options(const Options& options);
const Options& options();

// A 256-entry (or n-entry) byte table: `channels` bytes per entry, R G B [A].
struct LookupTable {
    int channels = 4;
    std::vector<std::uint8_t> bytes;

    int size() const { return channels > 0 ? static_cast<int>(bytes.size()) / channels : 0; }
    // Entry i as a non-premultiplied QRgb (opaque when the table has three channels).
    QRgb argb(int i) const;
};

struct ColorStop {
    double pos;  // 0..1, strictly increasing along the map
    QColor color;
};

// Linear colour map over stops. Entry k of the table samples position k/(n-1); each channel is
// interpolated linearly and truncated toward zero (no rounding).
class ColorMap {
public:
    // Throws std::invalid_argument when the stops are empty or their positions do not increase.
    explicit ColorMap(std::vector<ColorStop> stops);

    // Three channels when every stop is opaque, four otherwise.
    LookupTable lookup_table(int n = 256) const;
    const std::vector<ColorStop>& stops() const { return stops_; }

private:
    std::vector<ColorStop> stops_;
};

}  // namespace plotkit
