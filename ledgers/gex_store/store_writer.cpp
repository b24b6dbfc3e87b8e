#include "ledgers/gex_store/store_writer.h"

namespace gex_store {

StoreWriter::StoreWriter(Opener open, Notice notice, WriterOptions options)
    : writer_([open = std::move(open)]() -> std::unique_ptr<tarsel_sqlite::Ledger> { return open(); },
              std::move(notice), std::move(options)) {}

void StoreWriter::push(std::function<void(GexStore&)> row) noexcept {
    try {
        writer_.push([row = std::move(row)](tarsel_sqlite::Ledger& s) { row(static_cast<GexStore&>(s)); });
    } catch (...) {
        writer_.lose();
    }
}

void StoreWriter::log_gex(double price, const LevelsRow& lv) noexcept {
    try {
        std::string ts = _now(writer_.clock());
        push([ts = std::move(ts), price, lv](GexStore& s) { s.write_gex(ts, price, lv); });
    } catch (...) {
        writer_.lose();
    }
}

void StoreWriter::log_state(const Record& d) noexcept {
    try {
        std::string ts = _now(writer_.clock());
        push([ts = std::move(ts), d](GexStore& s) { s.write_state(d, ts); });
    } catch (...) {
        writer_.lose();
    }
}

void StoreWriter::log_bar(const std::string& ts, double o, double h, double l, double c) noexcept {
    try {
        push([ts, o, h, l, c](GexStore& s) { s.write_bar(ts, o, h, l, c); });
    } catch (...) {
        writer_.lose();
    }
}

}  // namespace gex_store
