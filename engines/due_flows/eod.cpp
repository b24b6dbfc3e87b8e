/*
 * Makes the end-of-day call from the day's return against the prior settle: the regime text
 * decides whether the move is followed or faded, and the size of the move and the gamma intensity
 * set the confidence. compute refreshes the stored settle itself, so callers need no separate
 * step.
 */
#include <cctype>
#include <cmath>
#include <string>

#include "common/format.h"
#include "engines/due_flows/due_flows.h"

namespace due_flows {

void EODForecast::_ensure_settle() {
    const double now = frame_.clock->monotonic();
    // While no settle is known, the lookup runs on every call. A repeated lookup replaces the old
    // settle even when it finds none.
    if (!settle || !_settle_t || now - *_settle_t > 3600.0) {
        const Settle s = prior_settle(frame_);
        settle = s.settle;
        settle_day = s.day;
        _settle_t = now;
    }
}

namespace {

// Just the text is upper-cased, so prefix must be given in capitals.
bool starts_with_upper(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::optional<EodCall> EODForecast::compute(std::optional<double> px, std::optional<std::string> regime,
                                            std::optional<double> gamma_intensity) {
    _ensure_settle();
    // A price that is not a finite number is no price: NaN must never reach the panel or ledger.
    if (!px || *px == 0.0 || !std::isfinite(*px)) return std::nullopt;
    if (!settle || *settle == 0.0) return std::nullopt;
    const double day_ret = *px / *settle - 1.0;
    if (!std::isfinite(day_ret)) return std::nullopt;

    const int hhmm = et_hhmm(frame_);
    EodCall call;
    call.active = hhmm >= 1500 && hhmm < 1600;

    const std::string text = regime.value_or("");
    const bool neg = starts_with_upper(text, "NEG");
    const bool pos = starts_with_upper(text, "POS");
    // A flat day or an unknown regime gives no direction, but the call is still returned with its
    // other fields filled.
    if ((!neg && !pos) || std::fabs(day_ret) < 1e-6) {
        call.dir = 0;
    } else {
        const int sign = day_ret > 0 ? 1 : -1;
        call.dir = neg ? sign : -sign;
    }
    // An intensity that is not a number counts as none.
    double gi_f = 1.0;
    if (gamma_intensity && std::isfinite(*gamma_intensity))
        gi_f = std::min(std::max(2.0 * std::fabs(*gamma_intensity), 0.15), 1.0);
    // A 1% move counts in full: a return of 0.005 with intensity 0.3 gives 0.5 * 0.6 = 0.3.
    const double conf = std::min(std::fabs(day_ret) / 0.01, 1.0) * gi_f;
    call.mode = neg ? "MOMENTUM" : pos ? "REVERSION" : "?";
    call.conf = common::round_to(conf, 2);
    call.day_ret = common::round_to(day_ret, 5);
    call.basis = "settle " + common::format_spec(*settle, ".0f") + " (" + settle_day.value_or("None") + ")";
    return call;
}

}  // namespace due_flows
