// The gamma-log rows the walk grades, read through the lab database's own reader and kept only
// as typed rows, because a year of snapshots is millions of rows.
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/usable.h"
#include "engines/reject_stats/reject_stats.h"
#include "ledgers/gex_store/gex_store.h"

namespace reject_stats {

namespace {

// A number cell as stored: NULL is absent; text is an error, as a conversion would be.
std::optional<double> number(const gex_store::Value& v, std::string_view name) {
    if (tarsel_sqlite::is_null(v)) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    throw std::runtime_error("gex_log " + std::string(name) + " is not a number: '" +
                             std::get<std::string>(v).substr(0, 40) + "'");
}

// What the walk grades: never the id or the total, so a log without them still reads.
using C = gex_store::GexColumn;
const gex_store::GexColumns COLUMNS = {C::ts, C::price, C::regime, C::call_wall, C::put_wall, C::flip, C::hvl};

std::vector<GammaLogRow> read_rows(const std::filesystem::path& db, const Settings* s, std::optional<double> now,
                                   std::size_t& junk) {
    junk = 0;
    std::vector<GammaLogRow> rows;
    gex_store::gex_log_rows(db, COLUMNS, {}, [&](const gex_store::GexLogRow& in) {
        // Any stamp that is not NULL reads through its text form.
        if (tarsel_sqlite::is_null(in.ts)) return;
        const std::string ts_text =
            std::holds_alternative<std::string>(in.ts) ? std::get<std::string>(in.ts) : tarsel_sqlite::repr(in.ts);
        const auto ep = common::parse_local_stamp(ts_text);
        if (!ep) return;
        const auto px = number(in.price, "price");
        if (!px) return;  // the query already leaves out NULL prices
        GammaLogRow row;
        row.ep = *ep;
        row.px = *px;
        if (const auto* r = std::get_if<std::string>(&in.regime)) row.reg = *r;
        const gex_store::Value* cells[] = {&in.call_wall, &in.put_wall, &in.flip, &in.hvl};
        bool usable = !s || s->band.price_ok(row.px);
        for (std::size_t k = 0; k < KINDS.size(); ++k) {
            row.lvls[k] = number(*cells[k], KINDS[k]);
            if (s && row.lvls[k] && !s->band.price_ok(*row.lvls[k])) usable = false;
        }
        // A row stamped ahead would be graded before it happened.
        if (now && !common::usable_stamp(row.ep, *now, common::CLOCK_CHANGE_LEAD_S)) usable = false;
        if (!usable) {
            ++junk;
            return;
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace

std::vector<GammaLogRow> _rows(const std::filesystem::path& db) {
    std::size_t junk = 0;
    return read_rows(db, nullptr, std::nullopt, junk);
}

std::vector<GammaLogRow> _rows(const std::filesystem::path& db, const Settings& s, std::size_t& junk,
                               const common::Clock& clock) {
    return read_rows(db, &s, clock.now(), junk);
}

}  // namespace reject_stats
