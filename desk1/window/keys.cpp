// Single-key control: full screen, the guide, the liquidity layer, timeframes, focus mode and the
// view reset.
#include <QKeyEvent>
#include <QStatusBar>

#include <array>
#include <initializer_list>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"

namespace gex_glowmap {

namespace {

constexpr std::array<int, 4> TF_CYCLE = {1, 2, 5, 15};

}  // namespace

void Glowmap::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_F11 || key == Qt::Key_F || key == Qt::Key_F5) {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        bool closed = false;
        quietly([&] {
            if (panels_live() && panels_->guide_visible(*this)) {
                panels_->toggle_guide(*this, false);
                closed = true;
            }
        });
        if (closed) {
            event->accept();
            return;
        }
        if (isFullScreen()) {
            showNormal();
            event->accept();
            return;
        }
        QMainWindow::keyPressEvent(event);
        return;
    }
    guarded("keyPressEvent", [&] {
        switch (key) {
        case Qt::Key_L:
            SHOW_LIQ = !SHOW_LIQ;
            book::liq_layer_switched(book, SHOW_LIQ);
            layers.liq_img->set_visible(SHOW_LIQ);
            layers.img->set_opacity(bg_opacity());
            break;
        case Qt::Key_1: set_tf(1); break;
        case Qt::Key_2: set_tf(2); break;
        case Qt::Key_3: set_tf(5); break;
        case Qt::Key_4: set_tf(15); break;
        case Qt::Key_T: {
            const int cur = candles._tf == 0 ? 1 : candles._tf;
            int next = 1;
            for (std::size_t i = 0; i < TF_CYCLE.size(); ++i)
                if (TF_CYCLE[i] == cur) next = TF_CYCLE[(i + 1) % TF_CYCLE.size()];
            set_tf(next);
            break;
        }
        case Qt::Key_X: _toggle_focus(); break;
        case Qt::Key_F1:
            quietly([&] {
                if (panels_live()) panels_->toggle_guide(*this, std::nullopt);
            });
            break;
        default: return;
        }
    });
    switch (key) {
    case Qt::Key_L: case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4:
    case Qt::Key_T: case Qt::Key_X: case Qt::Key_F1:
        event->accept();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

void Glowmap::set_tf(int k) {
    candles._tf = k;
    candles._drawn_n = -1;
    quietly([&] {
        _draw_candles();
        _structure();
    });
}

void Glowmap::_toggle_focus() {
    candles._focus_mode = !candles._focus_mode;
    const bool hide = candles._focus_mode;
    if (hide) {
        std::vector<plotkit::Item*> batch;
        for (auto* z : overlays.zones) batch.push_back(z);
        for (auto* l : overlays.sess_lines) batch.push_back(l);
        for (auto* item : batch)
            quietly([&] {
                if (item) item->hide();
            });
    }
    // The panels hide and show their own lines.
    if (panels_) quietly([&] { panels_->set_focus(*this, hide); });
    quietly([&] {
        overlays.rej->set_visible(!hide);
        statusBar()->showMessage(hide ? "FOCUS MODE ON \xE2\x80\x94 X restores the full desk" : "focus mode off", 4000);
    });
}

void Glowmap::reset_view() {
    candles._inited = false;
    _maybe_init_view();
}

}  // namespace gex_glowmap
