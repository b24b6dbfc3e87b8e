// The CLOSE FLOWS and SYSTEMATIC rows: the end-of-day call, the leveraged-ETF close rebalance,
// the trend-follower score and the vol-control range.
#include <string>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/forecast/forecast.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"

namespace tarsel2_panels {

namespace {

// Both comparisons against the band are strict, so a z of exactly 0.5 or -0.5 keeps the grey dot.
constexpr double CTA_BAND = 0.5;

std::string eod_row(const std::optional<due_flows::EodCall>& eod) {
    if (!eod) return _dot(GRY) + " EOD CALL · waiting for a live price + prior settle";
    const int dir = eod->dir;
    const char* arrow = dir > 0 ? "↑" : dir < 0 ? "↓" : "·";
    // Lit only for an active call with a direction. An inactive one still shows its arrow and
    // confidence, but with a grey dot and the closing note that it is inert.
    const char* dot = eod->active && dir != 0 ? CYN : GRY;
    const char* gloss = eod->mode == "MOMENTUM"    ? " (rides the day)"
                        : eod->mode == "REVERSION" ? " (fades the day)"
                                                   : "";
    // The label takes rich text, so text from the data is escaped before it is joined in;
    // otherwise a "<" in it could be read as a tag. An empty mode shows as "?".
    const std::string mode = eod->mode.empty() ? "?" : common::html_escape(eod->mode);
    return _dot(dot) + " EOD " + mode + gloss + " <b>" + arrow + "</b> conf " + _f(eod->conf, 2) + " · day " +
           common::shown_fixed(eod->day_ret * 100.0, {2, true, false}) + "% (" + common::html_escape(eod->basis) +
           ")" + (eod->active ? "" : " — inert until 15:00 ET");
}

// Without a flow the row names the first cause that applies: no end-of-day call comes first, then
// the reason the snapshot carries, and the hint to run the job only when neither explains it.
std::string letf_row(const tarsel2::ForecastSnapshot& d) {
    if (!d.letf) {
        if (!d.eod) return _dot(GRY) + " LETF · waiting for a live day-return";
        if (!d.letf_why.empty()) return _dot(GRY) + " LETF · " + common::html_escape(d.letf_why);
        return _dot(GRY) + " LETF · run the letf_aum.json job once";
    }
    const due_flows::LetfFlow& lf = *d.letf;
    // The verb follows the sign of the central estimate alone; the range in brackets may still
    // reach across zero.
    const char* verb = lf.musd > 0   ? "must <b>BUY</b> into the close"
                       : lf.musd < 0 ? "must <b>SELL</b> into the close"
                                     : "flat";
    return _dot(GRY) + " LETFs " + verb + " ≈ <b>" + _musd(lf.musd) + "</b> [" + _musd(lf.lo) + " … " +
           _musd(lf.hi) + "] · AUM as of " + common::html_escape(lf.asof.value_or("?"));
}

std::string cta_row(const std::optional<due_flows::CtaRead>& cta) {
    // The minute stage emits only after the history load was tried: what is missing, and when.
    if (!cta) return _dot(GRY) + " CTA · no daily history (needs 260 closes) · tried again every 6 h";
    const double z = cta->z;
    const char* dot = z > CTA_BAND ? GRN : z < -CTA_BAND ? RED : GRY;
    return _dot(dot) + " CTA trend z <b>" + common::shown_fixed(z, {2, true, false}) +
           "</b> → trend funds likely " + common::html_escape(cta->pos) + " (20/60/120/252d) · MODEL EST";
}

std::string volctl_row(const std::optional<due_flows::VolControlRange>& vc) {
    if (!vc) return _dot(GRY) + " vol-control · no daily history (needs 60 closes) · tried again every 6 h";
    // The lean is the sign of the range's midpoint: -300 to 500 gives 100 and reads as buying,
    // though the low end is negative. A midpoint of exactly 0 adds no lean.
    const double mid = (vc->lo + vc->hi) / 2.0;
    const char* lean = mid > 0 ? " · re-levering = buying" : mid < 0 ? " · de-levering = selling" : "";
    // rv and d_rv are fractions, shown in percent: 0.125 becomes 12.5.
    return _dot(GRY) + " vol-control ≈ [" + _musd(vc->lo) + " … " + _musd(vc->hi) + "]/day · 21d RV " +
           _f(vc->rv * 100.0, 1) + "% (Δ " + _f(vc->d_rv * 100.0, 2) + ")" + lean + " · MODEL EST";
}

void on_forecast_impl(ForecastView forecast, const tarsel2::ForecastSnapshot& d) {
    // Stored before any row is written, since put_row throws on a missing label and would end the
    // update there. An empty call is stored too, so an earlier one does not linger in the merged
    // state.
    forecast.state.eod = d.eod;
    const ForecastRows& r = forecast.forecast;
    put_row(r.r_eod, eod_row(d.eod));
    put_row(r.r_letf, letf_row(d));
    put_row(r.r_cta, cta_row(d.cta));
    put_row(r.r_volctl, volctl_row(d.volctl));
}

}  // namespace

void on_forecast(ForecastView forecast, const tarsel2::ForecastSnapshot& d) { _safe(on_forecast_impl)(forecast, d); }

}  // namespace tarsel2_panels
