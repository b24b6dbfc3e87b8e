#pragma once
// Desk 2's ledger writes off its worker, through the ledgers' queued writer (the one desk 1's
// lab database uses): rows stamped at hand-over and queued, a busy or unavailable ledger waited
// for, and its state in words for the window.
#include <functional>
#include <memory>
#include <string>

#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace tarsel2_db {

// Desk 2's defaults: the notices call the file "ledger"; the queue holds two days of minute
// rows and their events; the rows a close cannot write wait beside the ledger at db_path (none
// when empty).
tarsel_sqlite::WriterOptions writer_options(const std::filesystem::path& db_path = {});

class T2Writer final : public T2Sink {
public:
    using Opener = std::function<std::unique_ptr<T2DB>()>;
    using Notice = tarsel_sqlite::QueuedWriter::Notice;

    // open defaults to a T2DB on path; the writer thread opens it (and again while it fails).
    explicit T2Writer(std::filesystem::path path, Opener open = {}, Notice notice = {},
                      tarsel_sqlite::WriterOptions options = writer_options());

    void log_minute(const Record& d) noexcept override;
    void log_ev(const FlowEvent& e) noexcept override;
    void save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept override;
    // Read on a read-only connection of its own, so the caller never waits on the writer; none
    // while rows wait, so a snapshot still queued is never read as missing.
    std::optional<OpenIvMap> try_load_open_iv(const std::string& day) noexcept override;
    std::string status() const override { return writer_.status(); }
    // The cause of the trouble in force in a few words; "" while none.
    std::string reason() const override { return writer_.reason(); }
    std::size_t queued() const override { return writer_.queued(); }

    bool flush(double timeout_s) { return writer_.flush(timeout_s); }
    bool available() const { return writer_.available(); }
    std::uint64_t lost() const { return writer_.lost(); }
    const std::filesystem::path& path() const { return path_; }
    // Ends the writer: the rows it cannot write go to the pending file.
    tarsel_sqlite::CloseReport close() { return writer_.close(); }

private:
    std::filesystem::path path_;
    tarsel_sqlite::QueuedWriter writer_;
};

}  // namespace tarsel2_db
