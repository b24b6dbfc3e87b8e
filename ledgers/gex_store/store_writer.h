#pragma once
// Desk 1's lab-database writes off its GUI thread, through the ledgers' queued writer: a bounded
// queue of rows (a trading day), a busy or full database retried until it writes, an unavailable
// one opened again later, the rows a close cannot write kept for the next start, and every row
// that cannot be kept counted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/queued_writer.h"

namespace gex_store {

using WriterOptions = tarsel_sqlite::WriterOptions;

class StoreWriter final : public LabWriter {
public:
    using Opener = std::function<std::unique_ptr<GexStore>()>;
    // Called on the writer thread whenever the database's state changes: a text for the status
    // line.
    using Notice = tarsel_sqlite::QueuedWriter::Notice;

    explicit StoreWriter(Opener open, Notice notice = {}, WriterOptions options = {});

    // Stamped now and queued; the calling thread never waits for the database.
    void log_gex(double price, const LevelsRow& lv) noexcept override;
    void log_state(const Record& d) noexcept override;
    void log_bar(const std::string& ts, double o, double h, double l, double c) noexcept override;
    bool flush(double timeout_s) override { return writer_.flush(timeout_s); }

    bool available() const { return writer_.available(); }
    std::size_t queued() const override { return writer_.queued(); }
    std::uint64_t lost() const { return writer_.lost(); }
    // The last database failure, naming the file; "" while none.
    std::string last_error() const { return writer_.last_error(); }
    // The trouble in force: its notice, its cause in a few words, whether the file cannot be opened.
    std::string status() const { return writer_.status(); }
    std::string reason() const override { return writer_.reason(); }
    bool unusable() const override { return writer_.unusable(); }
    // Ends the writer: the rows it cannot write go to the pending file (WriterOptions::pending).
    std::string close() override { return writer_.close().said; }

private:
    tarsel_sqlite::QueuedWriter writer_;
};

}  // namespace gex_store
