// The pre-open self-test: once per process after start-up and once per day in the five minutes
// before the open, one line that counts the desk's live inputs and names the cold ones.
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/json_cache.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/alerts/alerts.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace tarsel_panels {

namespace {

// Decides whether a self-test is due, collects named pass or fail results and reports them as one
// line. The due marks live in the alert state, so the check can be called repeatedly and mostly
// returns early. An unset bridge function is turned into an exception here, which the caller
// records as a cold "feed-mod" entry instead of failing the whole test.
template <class F>
auto need(const F& f, const char* what) -> const F& {
    if (!f) throw std::runtime_error(std::string("bridge_feed has no ") + what);
    return f;
}

}  // namespace

void _self_test(const DockContext& cx, AlertState& alerts) {
    const double now = cx.seams.clock->now();
    // The first call stamps the start, so the 90 seconds below count from that call.
    if (!alerts.st_boot_t) alerts.st_boot_t = now;
    // The pre-open window is 09:25-09:29 on the exchange's clock, whatever the machine's zone.
    const common::WallTime t = et_wall(now);
    const bool in_window = t.hour == 9 && t.minute >= 25 && t.minute <= 29;
    const std::string today = common::local_date(now);
    const bool boot_due = !alerts.st_boot_done && now - *alerts.st_boot_t > 90.0;
    const bool open_due = in_window && alerts.st_open_day != today;
    if (!boot_due && !open_due) return;
    const bool weekend = t.weekday >= 5;
    // Marks are set before any check runs, so a failing check cannot make the test repeat on the
    // next call.
    if (boot_due) alerts.st_boot_done = true;
    if (open_due) {
        alerts.st_open_day = today;
        // The open run also stands in for the boot run: first called at 09:24:30, the test runs at
        // 09:25 and the 90-second one is dropped. A boot run outside the window leaves the open
        // run due.
        alerts.st_boot_done = true;
    }

    std::vector<std::pair<std::string, bool>> checks;
    // Results gathered before a failure stay in the list. If chain_state is unset, feed and book
    // are kept and feed-mod is added, so the total in the message varies.
    try {
        const auto& br = cx.seams.analytics_bridge;
        const std::optional<double> feed = need(br.feed_age, "feed_age")();
        const std::optional<double> book = need(br.book_age, "book_age")();
        // An absent age counts as cold, as does one exactly at the limit.
        checks.emplace_back("feed", feed && *feed < 10.0);
        checks.emplace_back("book", book && *book < 30.0);
        const std::string& code = cx.seams.code;
        const tarsel_instruments::InstrumentSpec* spec = tarsel_instruments::find_instrument(code);
        if (!spec) throw std::runtime_error("no instrument " + code);
        const auto chain = need(br.chain_state, "chain_state")(300.0);
        checks.emplace_back(code + "-chain", static_cast<long long>(chain.rows.size()) >= spec->chain_min);
        if (spec->chain2) {
            const auto chain2 = need(br.chain2_state, "chain2_state")();
            checks.emplace_back("ES-chain", chain2.rows.size() >= 50);
        }
        checks.emplace_back("cross", need(br.cross_state, "cross_state")().size() >= 2);
    } catch (...) {
        checks.emplace_back("feed-mod", false);
    }
    const std::filesystem::path& dir = cx.frame.DIR;
    try {
        // Passes if the file changed within the last 24 hours; a failure to read its time counts
        // as cold.
        checks.emplace_back("scorer", now - common::file_mtime(dir / data_files::MAGNET_STATS_JSON) < 86400.0);
    } catch (...) {
        checks.emplace_back("scorer", false);
    }
    {
        // Only a missing file passes: a file whose time cannot be read is not known to be quiet.
        const std::filesystem::path err = dir / data_files::MAGNET_ERR_TXT;
        std::error_code ec;
        const auto st = std::filesystem::status(err, ec);
        bool ok = false;
        // The type is tested before the error code, since a missing file may set the code as well.
        if (st.type() == std::filesystem::file_type::not_found) {
            ok = true;
        } else if (!ec) {
            try {
                // An existing error file passes once it has gone unmodified for more than 30
                // minutes.
                ok = now - common::file_mtime(err) > 1800.0;
            } catch (...) {
                ok = false;
            }
        }
        checks.emplace_back("stages", ok);
    }

    std::string cold;
    std::size_t n_cold = 0;
    for (const auto& [label, ok] : checks) {
        if (ok) continue;
        // The counter doubles as the separator test: the first label gets no comma, giving for
        // example "book, scorer".
        cold += (n_cold++ ? ", " : "") + label;
    }
    const std::size_t total = checks.size();
    const Frame& fr = cx.frame;
    std::string msg;
    if (n_cold) {
        msg = "SELF-TEST \xE2\x9A\xA0 " + std::to_string(total - n_cold) + "/" + std::to_string(total) + " \xE2\x80\x94 cold: " + cold;
        // Weekends mute the sound alone; the log line and the on-screen alert still go out.
        if (!weekend) _beep(fr, "econ");
    } else {
        msg = "SELF-TEST \xE2\x9C\x85 " + std::to_string(total) + "/" + std::to_string(total) + " green \xE2\x80\x94 desk armed";
    }
    _log(fr, msg);
    _alert_ui(cx, msg);
}

}  // namespace tarsel_panels
