/*
 * Supplies the surface tests with New York instants, clocks bound to a zone and option chains of
 * known volatility. priced_chain walks expiries, strikes and both sides, takes a volatility for
 * each from the spec and prices it through model_price, so a test can hold a result against inputs
 * it chose. ScopedTz changes the zone of the whole process, so its effect reaches beyond the
 * object that holds it.
 */
#include "surface_fixture.h"

#include <cstdlib>
#include <ctime>

#include "gamma/gex.h"

namespace surface_test {

ScopedTz::ScopedTz(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) {
        had_ = true;
        old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
}

ScopedTz::~ScopedTz() {
    // A variable that was absent is removed again; an empty TZ would mean UTC, not the system's
    // default.
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

const common::TimeZone& ny_zone() {
    static const common::TimeZone zone = [] {
        auto z = common::TimeZone::new_york();
        if (!z) throw std::runtime_error("the tests need the zone database");
        return *z;
    }();
    return zone;
}

double ny(int y, int mo, int d, int h, int mi, int s) { return ny_zone().epoch_of({y, mo, d}, h, mi, s); }

std::string date_plus(const common::CivilDate& d, int days) { return common::iso_date(common::add_days(d, days)); }

surface_watch::EtClock et_on(const FakeClock& clock, bool with_zone) {
    return surface_watch::EtClock(clock, with_zone ? std::optional<common::TimeZone>(ny_zone()) : std::nullopt);
}

double model_price(double spot, double k, int dte, double vol, bool call) {
    const double T = std::max(static_cast<double>(dte), 0.5) / 365.0;
    return gex::bs_price(spot, k, T, vol, call ? "call" : "put");
}

std::vector<ChainRow> priced_chain(const ChainSpec& spec) {
    std::vector<ChainRow> rows;
    for (const int dte : spec.dte) {
        const std::string exp = date_plus(spec.today, dte);
        for (const double k : spec.strikes) {
            for (const bool call : {true, false}) {
                const double p = model_price(spec.spot, k, dte, spec.vol(dte, k, call), call);
                rows.push_back({exp, k, call ? "C" : "P", p - spec.half_spread, p + spec.half_spread, spec.oi});
            }
        }
    }
    return rows;
}

std::vector<double> strikes_around(double spot, double step, int n) {
    std::vector<double> out;
    for (int i = -n; i <= n; ++i) out.push_back(spot + step * i);
    return out;
}

}  // namespace surface_test
