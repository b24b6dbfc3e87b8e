// Single-key control: full screen, the guide, the liquidity layer, timeframes, focus mode, the
// chart's auto-follow, the view reset and the panels' gamma shelves, from one table.
#include <QKeyEvent>
#include <QStatusBar>

#include <array>
#include <initializer_list>
#include <vector>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"

namespace gex_glowmap {

namespace {

constexpr std::array<int, 4> TF_CYCLE = {1, 2, 5, 15};

bool full_screen(Glowmap& w) {
    if (w.isFullScreen())
        w.showNormal();
    else
        w.showFullScreen();
    return true;
}

bool tf(Glowmap& w, int k) {
    w.set_tf(k);
    return true;
}

}  // namespace

// The desk's keys, each listed once. An action returns whether it took the key; a guard name
// runs it guarded under that name, none runs it as it is.
struct Glowmap::DeskKey {
    int key;
    const char* guard;
    bool (*run)(Glowmap&);
};

const std::vector<Glowmap::DeskKey>& Glowmap::desk_keys() {
    static const std::vector<DeskKey> keys = {
        {Qt::Key_F11, nullptr, full_screen},
        {Qt::Key_F, nullptr, full_screen},
        {Qt::Key_F5, nullptr, full_screen},
        // Esc closes the guide first, then full screen; otherwise the window's own handling.
        {Qt::Key_Escape, nullptr,
         [](Glowmap& w) {
             bool closed = false;
             quietly([&] {
                 if (w.panels_live() && w.panels_->guide_visible(w)) {
                     w.panels_->toggle_guide(w, false);
                     closed = true;
                 }
             });
             if (closed) return true;
             if (!w.isFullScreen()) return false;
             w.showNormal();
             return true;
         }},
        {Qt::Key_L, "keyPressEvent",
         [](Glowmap& w) {
             w.SHOW_LIQ = !w.SHOW_LIQ;
             book::liq_layer_switched(w.book, w.SHOW_LIQ);
             w.layers.liq_img->set_visible(w.SHOW_LIQ);
             w.layers.img->set_opacity(w.bg_opacity());
             return true;
         }},
        {Qt::Key_1, "keyPressEvent", [](Glowmap& w) { return tf(w, 1); }},
        {Qt::Key_2, "keyPressEvent", [](Glowmap& w) { return tf(w, 2); }},
        {Qt::Key_3, "keyPressEvent", [](Glowmap& w) { return tf(w, 5); }},
        {Qt::Key_4, "keyPressEvent", [](Glowmap& w) { return tf(w, 15); }},
        {Qt::Key_T, "keyPressEvent",
         [](Glowmap& w) {
             const int cur = w.candles._tf == 0 ? 1 : w.candles._tf;
             int next = 1;
             for (std::size_t i = 0; i < TF_CYCLE.size(); ++i)
                 if (TF_CYCLE[i] == cur) next = TF_CYCLE[(i + 1) % TF_CYCLE.size()];
             w.set_tf(next);
             return true;
         }},
        {Qt::Key_X, "keyPressEvent",
         [](Glowmap& w) {
             w._toggle_focus();
             return true;
         }},
        {Qt::Key_F1, "keyPressEvent",
         [](Glowmap& w) {
             quietly([&] {
                 if (w.panels_live()) w.panels_->toggle_guide(w, std::nullopt);
             });
             return true;
         }},
        {Qt::Key_A, "keyPressEvent",
         [](Glowmap& w) {
             w.set_follow(!w.candles.follow);
             return true;
         }},
        {Qt::Key_R, "reset_view",
         [](Glowmap& w) {
             w.reset_view();
             return true;
         }},
        // G: the suite's gamma shelves, whether or not its installation finished.
        {Qt::Key_G, nullptr,
         [](Glowmap& w) {
             if (w.panels_) w.panels_->toggle_levels(w);
             return true;
         }},
    };
    return keys;
}

bool Glowmap::is_desk_key(int key) {
    for (const DeskKey& k : desk_keys())
        if (k.key == key) return true;
    return false;
}

bool Glowmap::is_bare(Qt::KeyboardModifiers mods) {
    // The keypad flag tells where a digit came from, not a key held with it.
    return (mods & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier;
}

void Glowmap::keyPressEvent(QKeyEvent* event) {
    for (const DeskKey& k : desk_keys()) {
        if (k.key != event->key() || !is_bare(event->modifiers())) continue;
        bool took = true;
        if (k.guard)
            guarded(k.guard, [&] { took = k.run(*this); });
        else
            took = k.run(*this);
        if (took) {
            event->accept();
            return;
        }
        break;
    }
    QMainWindow::keyPressEvent(event);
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
    candles.follow = true;
}

void Glowmap::set_follow(bool on) {
    candles.follow = on;
    if (on) _follow_view();
    quietly([&] { statusBar()->showMessage(on ? "auto-follow on" : "auto-follow off \xE2\x80\x94 A or R resumes", 4000); });
}

}  // namespace gex_glowmap
