// The entry rules: A+ reversion, the magnet, wall fades in positive gamma, sweeps in negative.
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "sim/internal.h"

namespace tarsel_sim {

namespace {

// Zero counts as absent, which also keeps em_day and atm_iv from being zero when they divide
// below.
bool nz(const std::optional<double>& v) { return v && *v != 0.0; }

}  // namespace

// Tries the rules in a fixed order and opens at most one position per call: A+, magnet, wall fade,
// sweep. step calls it only while no position is held and cool_until has passed.
void Simulator::_signals(const StepInput& in, double now, double px) {
    // This return comes before the A+ signal is read, so a signal arriving while halted or locked
    // stays pending and is judged by its age later.
    if (settings_.EVAL_RULES && (S_.halted || S_.locked)) return;
    const LevelsIn& L = in.levels;
    const LiveIn& lv = in.lv;
    const PanelIn& panel = in.panel;

    EntryCtx ctx;
    ctx.regime = L.regime.value_or("");
    if (nz(panel.em_anchor) && nz(panel.em_day)) ctx.em_used = common::round_to(std::fabs(px - *panel.em_anchor) / *panel.em_day, 2);
    if (nz(lv.rv) && nz(L.atm_iv)) ctx.vrp = common::round_to(*lv.rv / *L.atm_iv, 2);
    ctx.bias = lv.mkt_bias;
    ctx.bf = lv.of_buyfrac;

    // The ratio can only widen the distances, by up to 2.5 times. With em_scalp absent and vrp
    // 1.5, em is 40 * 1.5 = 60, base_stop 30 and base_tgt 54.
    const double f = std::clamp(nz(ctx.vrp) ? *ctx.vrp : 1.0, 1.0, 2.5);
    const double em = (nz(lv.em_scalp) ? *lv.em_scalp : 40.0) * f;
    const double base_stop = std::max(8.0, 0.5 * em);
    const double base_tgt = std::max(12.0, 0.9 * em);

    // The A+ signal is consumed whether or not it is taken.
    if (panel.aplus_sig != nullptr && panel.aplus_sig->has_value()) {
        // Copied first, because the reset on the next line destroys the original.
        const AplusSignal sig = **panel.aplus_sig;
        panel.aplus_sig->reset();
        // A signal older than 30 seconds, or more than 15 points from the current price, is
        // dropped and the later rules still get their turn.
        if (now - sig.t < 30.0 && std::fabs(px - sig.px) <= 15.0) {
            _open(now, "aplus", sig.side, px, base_stop, base_tgt, ctx,
                  sig.tags + "|" + sig.flow + "|" + common::format_spec(sig.used * 100.0, ".0f") + "%EM");
            return;
        }
    }

    if (panel.magnet_now && now >= S_.mag_cool.value_or(0.0)) {
        const MagnetPick& m = *panel.magnet_now;
        const double d = m.target - px;
        if (now - m.t < 20.0 && m.conf >= 35.0 && std::fabs(d) >= std::max(15.0, m.band) &&
            m.why.find("ECON") == std::string::npos) {
            // The pick's whole second splits the test between its two arms.
            const bool fade = static_cast<std::int64_t>(std::trunc(m.t)) % 2 != 0;
            const int ride = d > 0 ? 1 : -1;
            // With em 40, band 6 and a target 30 points away, sd is min(22, 16) = 16 and td is 30
            // - 3 = 27. The next test needs 0.9 * 16 = 14.4, so this trade goes through.
            const double sd = std::max(8.0, std::min(0.55 * em, m.band + 10.0));
            const double td = std::max(10.0, std::fabs(d) - 0.5 * m.band);
            if (td >= 0.9 * sd) {
                // Set only when a trade is attempted: a pick refused by the tests above starts no
                // pause.
                S_.mag_cool = now + 600.0;
                _open(now, fade ? "magnet_fade" : "magnet_ride", fade ? -ride : ride, px, sd, td, ctx,
                      m.why + "|" + common::format_spec(m.conf, ".0f") + "%");
                return;
            }
        }
    }

    if (ctx.regime == "POSITIVE" && ctx.em_used.value_or(0.0) >= 0.5) {
        struct Wall {
            const char* key;
            const std::optional<double>* v;
            int side;
        };
        const Wall walls[] = {{"call_wall", &L.call_wall, -1},
                              {"near_cw", &L.near_cw, -1},
                              {"put_wall", &L.put_wall, 1},
                              {"near_pw", &L.near_pw, 1}};
        const Wall* touched = nullptr;
        double touched_dist = 0.0;
        for (const Wall& w : walls) {
            if (!nz(*w.v)) continue;
            const double v = **w.v;
            const double dist = std::fabs(px - v);
            // st is the level at which the wall was armed. It is dropped when the level moves more
            // than WALL_TOUCH, and set once price is more than WALL_REARM away. With 5 and 22, a
            // wall at 20,000 arms at 19,970 and can trigger at 19,996; a price that starts out
            // near a wall triggers nothing.
            std::optional<double> st;
            if (auto it = S_.armed.find(w.key); it != S_.armed.end()) st = it->second;
            if (st && std::fabs(v - *st) > market_.WALL_TOUCH) st.reset();
            if (dist > market_.WALL_REARM) st = v;
            // Stored before the two filters below, so a wall they refuse stays armed for the next
            // step.
            S_.armed[w.key] = st;
            if (!st || dist > market_.WALL_TOUCH) continue;
            // Skips a call wall below em_anchor and a put wall above it, where the fade would lead
            // away from the anchor.
            if (nz(panel.em_anchor) && (v - *panel.em_anchor) * w.side > 0) continue;
            if (ctx.bf && ((w.side == -1 && *ctx.bf >= 0.65) || (w.side == 1 && *ctx.bf <= 0.35))) continue;
            touched = &w;
            touched_dist = dist;
            break;
        }
        if (touched != nullptr) {
            const double tv = **touched->v;
            // Neighbouring walls are disarmed with the touched one, since near_cw may stand at or
            // close to call_wall and would otherwise open the same fade again.
            for (const Wall& w : walls)
                if (nz(*w.v) && std::fabs(**w.v - tv) <= market_.WALL_REARM) S_.armed[w.key] = std::nullopt;
            // Adding the gap keeps the full distance beyond the wall: with em 40 and price 4
            // points short of it, the stop is 16 + 4 = 20 points from price.
            _open(now, "wall_fade", touched->side, px, std::max(8.0, 0.4 * em) + touched_dist, base_tgt, ctx,
                  touched->key);
            return;
        }
    }

    if (ctx.regime == "NEGATIVE" && now >= S_.sweep_cool) {
        const auto& sw = lv.sweep;
        const double conv = lv.mkt_bias_conv.value_or(0.0);
        // The sweep must match the sign of mkt_bias_dir. An absent mkt_bias_conv counts as 0 and
        // so blocks the entry.
        if (nz(sw) && lv.mkt_bias_dir && *sw == *lv.mkt_bias_dir && conv >= 0.15) {
            S_.sweep_cool = now + 300.0;
            _open(now, "sweep_follow", static_cast<int>(*sw), px, std::max(8.0, 0.6 * em), std::max(14.0, 1.2 * em), ctx,
                  std::string("sweep") + (*sw > 0 ? "+" : "-") + "|bias " + common::format_spec(conv * 100.0, ".0f") + "%");
        }
    }
}

}  // namespace tarsel_sim
