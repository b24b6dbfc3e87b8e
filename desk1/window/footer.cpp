// The footer line and the status bar.
#include <QStatusBar>

#include "desk1/readout/readout.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"

namespace gex_glowmap {

void Glowmap::_banner(double last) {
    BannerInputs in;
    in.last = last;
    in.source = seams_.source;
    in.bids = &book._dom.bids;
    in.asks = &book._dom.asks;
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
    }
    in.clock = common::local_stamp(seams_.clock->now()).substr(11);
    tape.banner->set_html(QString("<span style='color:%1;font-size:11pt;'>").arg(palette::FG) + qs(banner_html(in)) +
                          "</span>");
}

void Glowmap::on_status(const std::string& msg) {
    statusBar()->showMessage(qs(msg));
    statusBar()->setStyleSheet(QString("color:%1;").arg(palette::DIM));
}

}  // namespace gex_glowmap
