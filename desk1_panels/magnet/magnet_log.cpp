// The magnet's forward log (magnet_log.csv, read by the outside magnet scorer) and the
// stage-error file (magnet_err.txt) that the magnet stage and the scenario refresh share.
#if defined(__GNUG__)
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "common/clock.h"
#include "common/errors.h"
#include "common/file_open.h"
#include "common/format.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/magnet/magnet_log.h"
#include "registry/data_files.h"

namespace tarsel_panels::magnet_io {

namespace fs = std::filesystem;

namespace {

// Decimals are fixed per column by the caller, so the row keeps one number format whatever the
// size of the value.
std::string fixed(double v, int decimals) { return common::format_fixed(v, {decimals, false, false}); }

// The first line is the header when it is the header followed by a line end of any kind.
bool starts_with_header(const fs::path& path) {
    // Reads one byte more than the header, so a longer first line that merely begins with the same
    // columns does not pass. An empty file, or a header with no line end after it, also gives
    // false, and forward_log_step then moves that file aside.
    common::ReadStream in(path);
    if (!in) throw std::runtime_error(in.error());
    const std::string header = MAGNET_LOG_HEADER;
    std::string head(header.size() + 1, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    head.resize(static_cast<std::size_t>(in.gcount()));
    // Accepting '\r' as well as '\n' lets a header ended by "\r\n" match when the bytes arrive
    // untranslated.
    return head.size() == header.size() + 1 && head.compare(0, header.size(), header) == 0 &&
           (head.back() == '\n' || head.back() == '\r');
}

}  // namespace

// Rethrows the stored exception to find its type, so the pointer must not be null. The second
// handler covers thrown values that do not derive from std::exception.
std::string error_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return common::describe(x);
    } catch (...) {
        return "unknown error: not a standard exception";
    }
}

bool append_text(const fs::path& path, const std::string& text) noexcept {
    std::FILE* f = common::open_file(path, common::OpenMode::append_text);
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered text may only reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

void record_stage_failure(ScenarioState& scenario, const std::optional<fs::path>& dir, const std::string& stage,
                          double now, const std::string& report) noexcept {
    try {
        // The lookup creates the entry for a stage not seen before, so each stage name has its own
        // clock and one failing stage does not silence another.
        double& last = scenario._stage_err_[stage];
        if (!(now - last > STAGE_ERR_EVERY_S)) return;
        // The time moves before the directory check, so a failure without a directory also uses up
        // the interval.
        last = now;
        if (!dir) return;
        append_text(*dir / data_files::MAGNET_ERR_TXT, common::local_hms(now) + " STAGE " + stage + " FAILED\n" + report + "\n\n");
    } catch (...) {
    }
}

void magnet_error_step(MagnetState& magnet, const fs::path& dir, double now, const std::string& report) noexcept {
    try {
        // A gap of exactly STAGE_ERR_EVERY_S is still too soon; the next entry needs a longer one.
        if (now - magnet._magerr_t <= STAGE_ERR_EVERY_S) return;
        magnet._magerr_t = now;
        const fs::path path = dir / data_files::MAGNET_ERR_TXT;
        {
            // With the error code, a file that does not exist yet skips the move instead of
            // throwing, and the append below creates it.
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(path, ec);
            if (!ec && size > MAGNET_ERR_MAX_BYTES) {
                fs::path old = path;
                old += ".old";
                fs::rename(path, old, ec);  // a refused move still gets the entry appended
            }
        }
        append_text(path, common::local_hms(now) + " " + report + "\n\n");
    } catch (...) {
    }
}

std::string forward_log_row(double now, double px, const MagnetResult& pick, double band, const LiveAnalytics* lv) {
    // An empty record stands in for a null lv, so the lookups below need no null checks.
    static const LiveAnalytics no_lv;
    const LiveAnalytics& a = lv ? *lv : no_lv;
    const auto num = [&](const char* key) { return gex_glowmap::number(a, key); };

    const auto bias = num("mkt_bias");
    const auto conv = num("mkt_bias_conv");
    // The record's at-the-money implied volatility.
    const auto rv = num("rv"), iv = num("atm_iv");
    std::string vrp;
    // The ratio needs both values present and non-zero: rv 12 and atm_iv 15 give "0.80", otherwise
    // the field stays empty.
    if (rv && iv && *rv != 0.0 && *iv != 0.0) vrp = fixed(*rv / *iv, 2);
    const auto em = num("em_scalp");
    const auto lean = num("x_lean");

    // The field order must match MAGNET_LOG_HEADER. A missing bias, conv or em_scalp is written as
    // zero, while a missing vrp or x_lean leaves an empty field, so the comma count stays the
    // same.
    std::string row = std::to_string(static_cast<long long>(now));
    for (const std::string& f : {fixed(px, 2), fixed(pick.target, 2), fixed(pick.conf, 0), pick.why,
                                 bias && *bias != 0.0 ? fixed(*bias, 3) : std::string("0.000"),
                                 fixed(conv.value_or(0.0), 2), vrp, fixed(em.value_or(0.0), 1),
                                 lean ? fixed(*lean, 5) : std::string(), pick.extras.regime, fixed(band, 1)}) {
        row += ',';
        row += f;
    }
    return row;
}

void forward_log_step(MagnetState& magnet, const fs::path& dir, double now, double px, const MagnetResult& pick,
                      double band, const LiveAnalytics* lv) noexcept {
    try {
        if (now - magnet.magnet_log_t < MAGNET_LOG_EVERY_S) return;
        magnet.magnet_log_t = now;  // a failed attempt waits for the next minute
        const fs::path path = dir / data_files::MAGNET_LOG_CSV;
        if (fs::exists(path) && !starts_with_header(path))
            fs::rename(path, dir / ("magnet_log_v" + std::to_string(static_cast<long long>(now)) + ".csv"));
        // Checked after the possible move, so a file just set aside counts as absent and the new
        // one starts with a header.
        const bool existed = fs::exists(path);
        std::string text = forward_log_row(now, px, pick, band, lv) + "\n";
        // Header and first row go out in the same append, not as two separate writes.
        if (!existed) text = std::string(MAGNET_LOG_HEADER) + "\n" + text;
        append_text(path, text);
    } catch (...) {
    }
}

}  // namespace tarsel_panels::magnet_io
