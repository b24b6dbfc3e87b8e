#include "ledgers/tarsel2_db/t2_writer.h"

namespace tarsel2_db {

namespace {

// A read that finds the file held gives up at once: the snapshot is read again later.
constexpr int READ_BUSY_MS = 100;

}  // namespace

tarsel_sqlite::WriterOptions writer_options() {
    tarsel_sqlite::WriterOptions o;
    o.capacity = 10'000;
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

void T2Writer::push(std::function<void(T2DB&)> row) noexcept {
    try {
        writer_.push([row = std::move(row)](tarsel_sqlite::Ledger& s) { row(static_cast<T2DB&>(s)); });
    } catch (...) {
        writer_.lose();
    }
}

void T2Writer::log_minute(const Record& d) noexcept {
    try {
        std::string ts = _now(writer_.clock());
        push([ts = std::move(ts), d](T2DB& s) { s.write_minute(d, ts); });
    } catch (...) {
        writer_.lose();
    }
}

void T2Writer::log_ev(const FlowEvent& e) noexcept {
    try {
        std::string ts = _now(writer_.clock());
        push([ts = std::move(ts), e](T2DB& s) { s.write_ev(ts, e); });
    } catch (...) {
        writer_.lose();
    }
}

void T2Writer::save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept {
    try {
        push([day, rows](T2DB& s) { s.write_open_iv(day, rows); });
    } catch (...) {
        writer_.lose();
    }
}

std::optional<OpenIvMap> T2Writer::try_load_open_iv(const std::string& day) noexcept {
    try {
        if (!writer_.available() || writer_.queued() > 0) return std::nullopt;
        const auto conn = tarsel_sqlite::open_read_only(path_, READ_BUSY_MS);
        return read_open_iv(*conn, day);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tarsel2_db
