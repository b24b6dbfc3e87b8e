/*
 * Builds each row on the calling thread and pushes it to the queued writer, so only the queue's
 * side touches the database. An exception on the way is counted as a lost row and goes no further.
 */
#include "ledgers/gex_store/store_writer.h"

namespace gex_store {

// The lambda turns the opener's GexStore pointer into one to the base Ledger.
StoreWriter::StoreWriter(Opener open, Notice notice, WriterOptions options)
    : writer_([open = std::move(open)]() -> std::unique_ptr<tarsel_sqlite::Ledger> { return open(); },
              std::move(notice), std::move(options)) {}

void StoreWriter::log_gex(double price, const LevelsRow& lv) noexcept {
    try {
        writer_.push(gex_row(_now(writer_.clock()), price, lv));
    } catch (...) {
        writer_.lose();
    }
}

void StoreWriter::log_state(const Record& d) noexcept {
    try {
        writer_.push(state_row(d, _now(writer_.clock())));
    } catch (...) {
        writer_.lose();
    }
}

void StoreWriter::log_bar(const std::string& ts, double o, double h, double l, double c) noexcept {
    try {
        writer_.push(bar_row(ts, o, h, l, c));
    } catch (...) {
        writer_.lose();
    }
}

}  // namespace gex_store
