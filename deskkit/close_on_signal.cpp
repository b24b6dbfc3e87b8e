/*
 * Brings termination signals into the Qt event loop through a notifier on the watched descriptor.
 */
#include "deskkit/close_on_signal.h"

#include <QSocketNotifier>
#include <QWidget>

#include "platform/term_signal/term_signal.h"

namespace deskkit {

void close_on_terminate(QWidget& win) {
    const int fd = term_signal::watch();
    if (fd < 0) return;
    // Parented to win, so the notifier goes with it.
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, &win);
    QObject::connect(n, &QSocketNotifier::activated, &win, [fd, w = &win] {
        term_signal::take(fd);
        w->close();
    });
}

}  // namespace deskkit
