// The footer line and the status bar.
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "desk1/readout/readout.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "deskkit/feed_stale.h"

namespace gex_glowmap {

namespace {

// The footer's separator with its one breakable space after the dot.
constexpr const char* FOOTER_PART_SEP = "&nbsp;&nbsp;&nbsp;\xC2\xB7&nbsp;&nbsp; ";

// Ticks come every 50 ms and each footer is a full rich-text layout: ticks closer together
// than this are shown by one footer at the end of the gap.
constexpr double FOOTER_MIN_S = 0.25;

}  // namespace

void Glowmap::_banner(double last) {
    BannerInputs in;
    in.last = last;
    in.source = seams_.source;
    in.bids = &book._dom.bids;
    in.asks = &book._dom.asks;
    in.crossed = book._dom.crossed;
    if (gamma.levels) {
        in.regime = gamma.levels->regime;
        in.total = gamma.levels->total;
    }
    in.tf = candles._tf;
    in.code = seams_.code;
    if (in.source == "quantower") {
        quietly([&] { in.book_age = seams_.book_age ? seams_.book_age() : std::nullopt; });
        quietly([&] { in.book_depth = seams_.book_depth ? seams_.book_depth() : 0; });
        in.px_text = seams_.px ? seams_.px(last, true) : seams_.code;
        in.stale = !deskkit::feed_live(true, in.book_age);
    }
    in.clock = common::local_stamp(seams_.clock->now()).substr(11);
    // Too long for one line, the footer wraps between its parts only, and keeps the tallest
    // height it has needed at its width so the plots above it stay put.
    std::vector<std::string> parts;
    const std::string html = banner_html(in);
    const std::string_view sep = FOOTER_SEP;
    for (std::size_t at = 0;;) {
        const std::size_t next = html.find(sep, at);
        parts.push_back(html.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + sep.size();
    }
    tape.banner->set_html(QString("<span style='color:%1;font-size:11pt;'>").arg(palette::FG) +
                          qs(deskkit::join_parts(parts, FOOTER_PART_SEP)) + "</span>");
    tape.banner->set_min_height(
        tape.banner_hold.hold(tape.banner->text_height(), static_cast<int>(tape.banner->rect().width())));
}

void Glowmap::_banner_soon(double last) {
    tape.banner_px = last;
    const double now = seams_.clock->monotonic();
    const double wait = tape.banner_at + FOOTER_MIN_S - now;
    if (wait <= 0.0 || !tape.banner_timer) {
        if (tape.banner_timer) tape.banner_timer->stop();
        tape.banner_at = now;
        _banner(last);
        return;
    }
    if (!tape.banner_timer->isActive()) tape.banner_timer->start(static_cast<int>(std::ceil(wait * 1000.0)));
}

void Glowmap::on_status(const std::string& msg) {
    statusBar()->showMessage(qs(msg));
    statusBar()->setStyleSheet(QString("color:%1;").arg(palette::DIM));
}

}  // namespace gex_glowmap
