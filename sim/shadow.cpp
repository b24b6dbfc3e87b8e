// The sweep-follow shadow tape: every sweep at most once a minute, graded one and five minutes on.
#include <algorithm>
#include <cmath>

#include "common/csv.h"
#include "common/format.h"
#include "common/numeric.h"
#include "sim/internal.h"

namespace tarsel_sim {

namespace {

bool nz(const std::optional<double>& v) { return v && *v != 0.0; }
bool is_none(const Value* v) { return v == nullptr || std::holds_alternative<std::monostate>(*v); }

}  // namespace

void Simulator::_sv2(double now, double px, const LiveIn& lv, const std::optional<std::string>& reg) {
    Sv2State& s = S_.sv2;
    if (nz(lv.depth_topn) && now - s.hist_t >= 1.0) {
        s.hist_t = now;
        s.hist.push_back(*lv.depth_topn);
        if (s.hist.size() > SV2_HIST_CAP) s.hist.erase(s.hist.begin(), s.hist.end() - static_cast<std::ptrdiff_t>(SV2_HIST_CAP));
    }

    if (!s.pend.empty()) {
        std::vector<Sv2Item> done;
        std::vector<Sv2Item> keep;
        for (Sv2Item& f : s.pend) {
            const double age = now - f.num("t");
            // Signed by the sweep's side, so a move its way is positive for both: side -1 recorded
            // at 100 with the price now at 98 gives +2.
            const double mv = (px - f.num("px")) * f.num("side");
            auto excursions = [&] {
                if (mv > f.num("mfe_5m")) f.set("mfe_5m", common::round_to(mv, 2));
                if (mv < f.num("mae_5m")) f.set("mae_5m", common::round_to(mv, 2));
            };
            if (age <= 300.0) excursions();
            // None means not graded yet, the empty text that the mark was missed. A first pass at
            // 75 s sets the points, one at 95 s the empty text; neither is none, so the mark is
            // set once.
            if (is_none(f.get("pts_1m")) && age >= 60.0)
                f.set("pts_1m", age < 90.0 ? Value(common::round_to(mv, 2)) : Value(std::string()));
            if (age >= 300.0) {
                if (age < 330.0) {
                    f.set("pts_5m", common::round_to(mv, 2));
                    // A pass at 310 s is past the window above, yet its price becomes the
                    // five-minute mark; without this call the mark could lie outside the recorded
                    // excursions.
                    excursions();
                } else {
                    f.set("pts_5m", std::string());
                }
                done.push_back(f);
            } else {
                // Marks are set on f in place because keep replaces the list only when some item
                // finished; otherwise keep is discarded and s.pend lives on.
                keep.push_back(f);
            }
        }
        if (!done.empty()) {
            // Another desk's rows would be these again: only the lab writer appends them.
            if (logs_rows_) {
                try {
                    std::error_code ec;
                    std::vector<common::CsvRow> rows;
                    if (!std::filesystem::exists(paths_.SV2_CSV, ec)) rows.push_back(SV2_COLUMNS());
                    for (const Sv2Item& f : done) {
                        common::CsvRow r;
                        for (const auto& c : SV2_COLUMNS()) {
                            const Value* v = f.get(c);
                            r.push_back(v ? value_text(*v) : std::string());
                        }
                        rows.push_back(std::move(r));
                    }
                    common::append_csv_rows(paths_.SV2_CSV, rows);
                } catch (...) {
                    // Those rows are lost and not retried.
                }
            }
            s.pend = std::move(keep);
            _save();
        }
    }

    const auto& sw = lv.sweep;
    if (!nz(sw) || now < s.cool) return;
    s.cool = now + SV2_COOL_S;
    const double ssz = nz(lv.sweep_sz) ? *lv.sweep_sz : 0.0;
    std::optional<double> med;
    // Below 120 samples there is no median, and depth_r is then recorded as the empty text.
    if (s.hist.size() >= 120) med = common::median(s.hist);
    const std::optional<double> bias_d = lv.mkt_bias_dir;
    const double conv = nz(lv.mkt_bias_conv) ? *lv.mkt_bias_conv : 0.0;
    std::string tod = "off";
    // With 380 minutes left the tag is open45, with 345 mid, with 15 close15; a missing or
    // out-of-range value leaves it off.
    if (const auto& m2c = lv.mins_to_close; m2c && *m2c >= 0.0 && *m2c <= 390.0)
        tod = *m2c > 345.0 ? "open45" : *m2c <= 15.0 ? "close15" : "mid";
    const auto side = static_cast<std::int64_t>(*sw);
    const std::string regime = reg.value_or("");
    const bool old_fire = regime == "NEGATIVE" && bias_d && *bias_d == *sw && conv >= 0.15;

    Sv2Item item;
    item.set("t", now);
    item.set("time", common::local_stamp(clock_));
    item.set("side", side);
    item.set("px", px);
    item.set("regime", regime);
    item.set("sweep_sz", ssz);
    const bool has_depth = nz(lv.depth_topn);
    const double depth = has_depth ? *lv.depth_topn : 0.0;
    item.set("depth", has_depth ? Value(common::round_to(depth, 0)) : Value(std::string()));
    item.set("ofi", has_depth ? Value(common::round_to(ssz / depth, 3)) : Value(std::string()));
    item.set("depth_r", has_depth && med && *med != 0.0 ? Value(common::round_to(depth / *med, 2)) : Value(std::string()));
    item.set("tod", tod);
    item.set("bias_dir", static_cast<std::int64_t>(bias_d ? *bias_d : 0.0));
    item.set("bias_conv", common::round_to(conv, 2));
    item.set("old_fire", static_cast<std::int64_t>(old_fire ? 1 : 0));
    item.set("pts_1m", std::monostate{});
    item.set("pts_5m", std::monostate{});
    item.set("mfe_5m", 0.0);
    item.set("mae_5m", 0.0);
    // Both texts must be read before item is moved into the list below.
    const std::string ofi = value_text(*item.get("ofi"));
    const std::string depth_r = value_text(*item.get("depth_r"));
    s.pend.push_back(std::move(item));
    _save();
    _log(std::string("SWEEPV2 fire ") + (*sw > 0 ? "+" : "-") + common::format_spec(ssz, ".0f") + " ofi " + ofi +
         " depth_r " + depth_r + " tod " + tod + " reg " + common::truncate_code_points(regime, 3) + " old " + (old_fire ? "1" : "0"));
}

}  // namespace tarsel_sim
