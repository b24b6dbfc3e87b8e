// The engine checkpoint and the VPIN state across a restart.
#include <cmath>

#include "desk2/flow/flow_core.h"

#include "common/usable.h"
#include "desk2/flow/own_files.h"

namespace tarsel2 {

// Takes the price history without a lock, so nothing may be appending to it during the call;
// stop() keeps to this by waiting for the slow thread first.
EngineCheckpoint FlowCore::engine_checkpoint() const {
    EngineCheckpoint c;
    c.t = clock_.now();
    c.ofi = eng.ofi.state();
    c.hawkes = eng.hawkes.state();
    c.resil = eng.resil.state();
    // Keeps the newest PX_KEEP samples: with five more than that, skip is 5 and the oldest five
    // are left out. The size is compared first because the unsigned subtraction would wrap on a
    // shorter history.
    const std::size_t skip = series.px_hist.size() > EngineCheckpoint::PX_KEEP ? series.px_hist.size() - EngineCheckpoint::PX_KEEP : 0;
    c.px_hist.assign(series.px_hist.begin() + static_cast<std::ptrdiff_t>(skip), series.px_hist.end());
    return c;
}

void FlowCore::_write_checkpoint() {
    if (settings.NO_LOG) return;
    try {
        // Held over both the snapshot and the write, so two callers cannot interleave on the same
        // file.
        std::lock_guard<std::mutex> g(ckpt_mu_);
        common::JsonDocument d;
        common::copy_json(d, engine_checkpoint().to_json(d.GetAllocator()), d.GetAllocator());
        _own_write(ckpt_failing_, settings.ENGINE_STATE, [&] { common::write_json_file(settings.ENGINE_STATE, d); });
    } catch (...) {
    }
}

void FlowCore::_write_vpin_state() {
    if (settings.NO_LOG) return;
    try {
        // An engine with no V yet, or a zero one, writes nothing, so the file from an earlier run
        // is left as it is.
        if (!eng.vpin.V() || *eng.vpin.V() == 0.0) return;
        const std::optional<microflow::VpinState> st = eng.vpin.state();
        if (!st) return;
        common::JsonDocument d;
        common::copy_json(d, st->to_json(d.GetAllocator()), d.GetAllocator());
        _own_write(vpin_failing_, settings.VPIN_STATE, [&] { common::write_json_file(settings.VPIN_STATE, d); });
    } catch (...) {
    }
}

// Each engine judges its own part by age, so one may be restored while another starts empty.
void FlowCore::_restore_checkpoint() {
    if (settings.NO_LOG) return;
    try {
        const common::JsonDocument st =
            common::read_own_json_file(settings.ENGINE_STATE, ENGINE_STATE_CAP,
                                       [this](const std::string& m) { _ev(m); });
        if (!st.IsObject()) return;
        const double now = clock_.now();
        std::string restored;
        // Collects the names that took, giving for example ofi,resil when hawkes was refused.
        const auto note = [&](const char* key, bool took) {
            if (took) restored += (restored.empty() ? "" : ",") + std::string(key);
        };
        note("ofi", eng.ofi.restore(common::member(st, "ofi"), microflow::DEFAULT_MAX_AGE_S, now));
        note("hawkes", eng.hawkes.restore(common::member(st, "hawkes"), microflow::DEFAULT_MAX_AGE_S, now));
        note("resil", eng.resil.restore(common::member(st, "resil"), microflow::DEFAULT_MAX_AGE_S, now));
        const common::JsonValue* t = common::member(st, "t");
        // A missing or non-numeric stamp becomes 0.0, which is far too old for the test below, so
        // the price history is skipped.
        const double t0 = t && t->IsNumber() ? t->GetDouble() : 0.0;
        // The history is used up to 45 minutes after the save: a stamp 2700 s old still passes,
        // one of 2701 s does not.
        if (now - t0 <= 2700.0 && common::usable_stamp(t0, now)) {
            if (const common::JsonValue* px = common::member(st, "px_hist"); px && !px->IsNull()) {
                if (!px->IsArray()) throw common::JsonError("px_hist is not a list");
                for (const auto& e : px->GetArray()) {
                    // A bad entry ends the read: what came before it stays.
                    if (!e.IsArray() || e.Size() != 2 || !e[0].IsNumber() || !e[1].IsNumber())
                        throw common::JsonError("bad price sample");
                    const double ts = e[0].GetDouble(), p = e[1].GetDouble();
                    if (!common::usable_stamp(ts, now) || !frame_.settings.band.price_ok(p))
                        throw common::JsonError("price sample outside the market's band or in the future");
                    // Appended in file order and trimmed from the front, so the last entries of
                    // the list survive the cap.
                    series.px_hist.push_back({ts, p});
                    while (series.px_hist.size() > StageSeries::PX_HIST_CAP) series.px_hist.pop_front();
                }
            }
        }
        if (!restored.empty()) _ev("engine state restored: " + restored);
    } catch (...) {
    }
}

}  // namespace tarsel2
