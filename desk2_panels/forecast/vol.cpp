// The VOL SURFACE rows: fixed-strike repricing, the strike heat row, spot-vol beta and the HAR
// forecast against implied volatility.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/forecast/forecast.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "plotkit/style.h"

namespace tarsel2_panels {

namespace {

constexpr double HEAT_CLAMP = 0.02;      // two vol points saturate a cell
constexpr double HEAT_ALPHA_BASE = 0.15;
constexpr double HEAT_ALPHA_SLOPE = 42.0;  // 0.15 at no change to 0.99 at the clamp
constexpr double VRP2_BAND = 0.02;

// Works on its own copy, so the firming code keeps its underscores where it is searched and where
// on_vol_impl stores it.
std::string underscores_to_blanks(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

std::string fixed_row(const std::optional<surface_watch::FixedStrikeRead>& fixed) {
    if (!fixed) return _dot(GRY) + " FIXED-STRIKE · waiting for the 09:30 ET snapshot";
    const std::string& fir = fixed->firming;
    // Searched as a substring, so a code that carries more than this part still gets its colour.
    // The firm case is tested first and wins if both parts occur.
    const char* dot = fir.find("FIRM_ON_LOWS") != std::string::npos   ? RED
                      : fir.find("SOFT_ON_LOWS") != std::string::npos ? GRN
                                                                       : GRY;
    // The median change is a fraction: 0.013 shows as 1.3 vol points.
    std::string s = _dot(dot) + " Δσ vs open <b>" +
                    common::shown_fixed(fixed->d_sigma_med * 100.0, {1, true, false}) +
                    "</b> vol pts (n=" + std::to_string(fixed->n) + ")";
    if (!fir.empty()) s += " · <b>" + common::html_escape(underscores_to_blanks(fir)) + "</b>";
    return s;
}

std::string heat_row(const surface_watch::HeatRow& heat) {
    std::string s = std::string("<span style='color:") + GRY + "'>strikes, red = fear up vs open:</span> ";
    bool first = true;
    for (const auto& [k, dv] : heat) {
        // Clamped on both sides, which keeps the opacity below 1. A change of 0.01 gives 0.15 + 42
        // × 0.01 = 0.57; one of -0.05 is cut to -0.02 and gives 0.99.
        const double v = std::max(std::min(dv, HEAT_CLAMP), -HEAT_CLAMP);
        const double a = HEAT_ALPHA_BASE + HEAT_ALPHA_SLOPE * std::fabs(v);
        const std::string alpha = common::shown_fixed(a, {2, false, false});
        // The sign picks the hue and the size the opacity, so a strike with no change gets the
        // faintest red, not a colour of its own.
        const std::string bg = plotkit::css_rgba(v >= 0.0 ? RED : GRN, alpha);
        if (!first) s += " ";
        first = false;
        s += "<span style='background:" + bg + ";padding:1px 4px;'>" + common::shown_fixed(k, {0, false, true}) +
             "</span>";
    }
    return s;
}

// The flip flag alone decides both the dot and the wording; beta and t are shown but not tested
// here.
std::string svb_row(const std::optional<surface_watch::SpotVolBetaRead>& svb) {
    if (!svb) return _dot(GRY) + " SPOT-VOL β · warming (30min)";
    return _dot(svb->flip ? RED : GRY) + " spot-vol β <b>" + _f(svb->beta, 2) + "</b> (t " + _f(svb->t, 1) + ")" +
           (svb->flip ? " · <b>FLIP — mechanical, fragile tape</b>" : " · normal coupling");
}

std::string har_row(const tarsel2::VolSnapshot& d) {
    // Dereferenced without a test: the caller must have checked that har is set, as on_vol_impl
    // does by returning early.
    const surface_watch::HarForecast& har = *d.har;
    const char* color = GRY;
    const char* verdict = "";
    // Strict on both sides: 0.025 reads as rich and shows as 2.5, while exactly 0.02 stays grey
    // with no verdict. A missing vrp2 also stays grey and shows the dash.
    if (d.vrp2 && *d.vrp2 > VRP2_BAND) {
        color = GRN;
        verdict = " · options RICH (fade-friendly)";
    } else if (d.vrp2 && *d.vrp2 < -VRP2_BAND) {
        color = RED;
        verdict = " · vol UNDERPRICED (respect expansion)";
    }
    const std::string atm = d.atm_iv ? common::shown_fixed(*d.atm_iv * 100.0, {1, false, false}) + "%" : DASH_TEXT;
    // A missing blend drops its whole phrase, whereas a missing front ATM keeps its label and
    // shows the dash.
    const std::string blend =
        d.atm_blend ? " · blend " + common::shown_fixed(*d.atm_blend * 100.0, {1, false, false}) + "%" : "";
    const std::string vrp = d.vrp2 ? common::shown_fixed(*d.vrp2 * 100.0, {1, true, false}) : DASH_TEXT;
    return _dot(color) + " vol fcst (HAR) " + _f(har.rv_f * 100.0, 1) + "% · ATM front " + atm + blend +
           " · VRP2 <b>" + vrp + "</b> vol pts [" + common::html_escape(har.mode) + "]" + verdict;
}

void on_vol_impl(ForecastView forecast, const tarsel2::VolSnapshot& d) {
    FlowDeskState& st = forecast.state;
    // The merged values are set before the rows, so a missing label cannot keep them from being
    // updated. They are also set when there is no HAR forecast, since that return comes later.
    st.vrp2 = d.vrp2;
    // An absent read clears the value, while a read with an empty code stores an empty string: the
    // state can tell the two apart.
    st.firming = d.fixed ? std::optional<std::string>(d.fixed->firming) : std::nullopt;
    st.svb_flip = d.svb ? std::optional<bool>(d.svb->flip) : std::nullopt;

    const ForecastRows& r = forecast.forecast;
    put_row(r.r_fixed, fixed_row(d.fixed));
    // An empty heat part leaves the last cells standing.
    if (!d.heat.empty()) put_row(r.r_heat, heat_row(d.heat));
    put_row(r.r_svb, svb_row(d.svb));
    if (!d.har) {
        // Each volatility pass has read bars_1m (again hourly): nothing is still loading.
        put_row(r.r_har, _dot(GRY) + " HAR-RV · under 4 completed sessions in bars_1m · read again hourly");
        return;
    }
    // Reached only with har set, which har_row relies on.
    put_row(r.r_har, har_row(d));
}

}  // namespace

void on_vol(ForecastView forecast, const tarsel2::VolSnapshot& d) { _safe(on_vol_impl)(forecast, d); }

}  // namespace tarsel2_panels
