/*
 * Puts a queue between desk 2 and its ledger. Each log or save call builds a plain write in the
 * caller's thread and pushes it; the queued writer opens the ledger and applies the write later.
 * Snapshot reads bypass the queue on their own connection.
 */
#include "ledgers/tarsel2_db/t2_writer.h"

namespace tarsel2_db {

namespace {

// A read that finds the file held gives up at once: the snapshot is read again later.
constexpr int READ_BUSY_MS = 100;

}  // namespace

tarsel_sqlite::WriterOptions writer_options(const std::filesystem::path& db_path) {
    tarsel_sqlite::WriterOptions o;
    if (!db_path.empty()) o.pending = db_path.parent_path() / data_files::TARSEL2_LAB_PENDING_JSON;
    o.capacity = 10'000;
    o.pending_row_bytes = 3 * 1024;  // a minute row with its readings runs about 1.5 KB
    o.label = "ledger";
    return o;
}

T2Writer::T2Writer(std::filesystem::path path, Opener open, Notice notice, tarsel_sqlite::WriterOptions options)
    : path_(std::move(path)),
      writer_(
          [open = std::move(open), p = path_]() -> std::unique_ptr<tarsel_sqlite::Ledger> {
              if (open) return open();
              return std::make_unique<T2DB>(p);
          },
          std::move(notice), std::move(options)) {}

void T2Writer::log_minute(const Record& d) noexcept {
    try {
        // Stamped now, not when written, so a row that waits out a lock keeps its own minute.
        writer_.push(minute_row(d, _now(writer_.clock())));
    } catch (...) {
        // A row that could not be built or queued is recorded as lost, since nothing may leave a
        // noexcept method.
        writer_.lose();
    }
}

void T2Writer::log_ev(const FlowEvent& e) noexcept {
    try {
        writer_.push(ev_row(_now(writer_.clock()), e));
    } catch (...) {
        writer_.lose();
    }
}

void T2Writer::save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept {
    try {
        writer_.push(open_iv_write(day, rows));
    } catch (...) {
        writer_.lose();
    }
}

std::optional<OpenIvMap> T2Writer::try_load_open_iv(const std::string& day) noexcept {
    try {
        if (!writer_.available() || writer_.queued() > 0) return std::nullopt;
        // A file still locked after the short wait throws, and the catch turns that into nullopt,
        // which tells the caller to ask again and not that the day is empty.
        const auto conn = tarsel_sqlite::open_read_only(path_, READ_BUSY_MS);
        return read_open_iv(*conn, day);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tarsel2_db
