#pragma once
// A desk window closed through its normal close when the system asks the process to end.
class QWidget;

namespace deskkit {

// On SIGTERM, SIGINT or SIGHUP (where the system has them) win is closed on the GUI thread, as a click on
// its close button would; without such signals nothing happens.
void close_on_terminate(QWidget& win);

}  // namespace deskkit
