// Opening, managing and booking the paper position, the trade ledger and the evaluation rules.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/csv.h"
#include "common/format.h"
#include "sim/internal.h"

namespace tarsel_sim {

using common::format_spec;
using common::round_to;

// A fill is moved by SLIP_ENTRY against the trade, and stop and target are measured from that
// moved entry, not from px. With a slip of 0.25, px 100, stop 10 and target 20, a long (side 1)
// gets 100.25, 90.25 and 120.25; a short (side -1) gets 99.75, 109.75 and 79.75.
void Simulator::_open(double now, const std::string& setup, int side, double px, double stop_pts, double tgt_pts,
                      const EntryCtx& ctx, const std::string& tags) {
    const double entry = px + market_.SLIP_ENTRY * side;
    SimPosition p;
    p.setup = setup;
    p.dir = side;
    p.dir_s = side == 1 ? "long" : "short";
    p.entry = round_to(entry, 2);
    p.stop = round_to(entry - stop_pts * side, 2);
    p.target = round_to(entry + tgt_pts * side, 2);
    p.t0 = now;
    p.be = false;
    p.mfe = 0.0;
    p.mae = 0.0;
    p.contracts = settings_.CONTRACTS;
    p.regime = ctx.regime;
    p.em_used = ctx.em_used;
    p.vrp = ctx.vrp;
    p.bias = ctx.bias;
    p.bf = ctx.bf;
    p.tags = tags;
    S_.pos = std::move(p);
    _save();
    _log("OPEN " + setup + " " + S_.pos->dir_s + " @ " + format_spec(entry, ".2f") + " stop " + num_text(S_.pos->stop) +
         " tgt " + num_text(S_.pos->target) + " (" + tags + ")");
}

// Handles one price tick; the order of checks decides which exit wins: daily loss, then stop, then
// target. p refers into S_.pos, which _close resets, so p must not be touched after a _close call.
void Simulator::_manage(double now, double px) {
    if (!S_.pos) throw std::logic_error("no open position to manage");
    SimPosition& p = *S_.pos;
    // Points in favour of the trade, positive for a winning long or short alike.
    const double prog = (px - p.entry) * p.dir;
    if (prog > p.mfe.value_or(0.0)) p.mfe = round_to(prog, 2);
    if (prog < p.mae.value_or(0.0)) p.mae = round_to(prog, 2);

    if (settings_.EVAL_RULES && !S_.halted) {
        const double cts = static_cast<double>(p.contracts.value_or(settings_.CONTRACTS));
        // Booked and open result count together, before commission. With a limit of 1000, a day at
        // -800 is closed out once the open loss reaches 200.
        if (S_.day_pnl + prog * market_.PT_VALUE * cts <= -EVAL_DAILY_LOSS) {
            _close(now, px, "daily_halt");
            return;
        }
    }
    if (!p.be) {
        const double need = (p.target - p.entry) * p.dir * BE_FRAC;
        // need is zero or negative when the target is not on the winning side of the entry; the
        // ratchet then never fires. With entry 100, target 120 and BE_FRAC 0.5, it fires at 10
        // points.
        if (need > 0 && prog >= need) {
            p.be = true;
            p.stop = p.entry;
            p.pull_tgt = round_to(p.entry + PULL_FRAC * (p.target - p.entry), 2);
            _save();
            _log("BE ratchet: stop -> entry " + num_text(p.entry) + " (pull-in shadow tgt " + num_text(*p.pull_tgt) + ")");
        }
    }
    // The hit is sticky and is noted before the exits below, so a tick that also closes the trade
    // still books it.
    if (p.pull_tgt && !p.pull_hit.value_or(false) && (px - *p.pull_tgt) * p.dir >= 0) {
        p.pull_hit = true;
        _save();
    }
    if ((px - p.stop) * p.dir <= 0) {
        double xp = p.stop - market_.SLIP_STOP * p.dir;
        // A price that gapped past the stop fills at the worse value. For a long with stop 90 and
        // slip 0.5, px 89.8 fills at 89.5 but px 88 fills at 88.
        xp = p.dir > 0 ? std::min(xp, px) : std::max(xp, px);
        _close(now, xp, p.be ? "be_stop" : "stop");
        return;
    }
    // A target fills exactly at its level, with no slippage and no gain from a price beyond it.
    if ((px - p.target) * p.dir >= 0) _close(now, p.target, "target");
}

// Books the whole position at xp, which the caller has already adjusted for slippage. The reason
// text also picks the cooldown: only "stop" gets STOP_COOLDOWN_S, so "be_stop" takes the ordinary
// one.
void Simulator::_close(double now, double xp, const std::string& reason) {
    if (!S_.pos) throw std::logic_error("no open position to close");
    // Everything that can fail is worked out before the state changes, so a failed booking
    // leaves the position whole for the driver's fallback and never books half a trade.
    const SimPosition p = *S_.pos;
    const std::int64_t cts = p.contracts.value_or(settings_.CONTRACTS);
    const double pts = (xp - p.entry) * p.dir;
    const double pnl = pts * market_.PT_VALUE * static_cast<double>(cts) - COMMISSION_RT * static_cast<double>(cts);
    const double bal = S_.bal + pnl;
    const double day_pnl = S_.day_pnl + pnl;
    SetupTally tally;
    if (auto it = S_.stats.find(p.setup); it != S_.stats.end()) tally = it->second;
    tally.trades += 1;
    // pnl is net of commission, so a trade that merely gets its entry price back is no win when
    // commission is charged.
    if (pnl > 0) tally.wins += 1;
    tally.net += pnl;

    const double mfe = p.mfe.value_or(0.0);
    const double mae = p.mae.value_or(0.0);
    std::map<std::string, std::string> row;
    row["time"] = common::local_stamp(clock_);
    row["setup"] = p.setup;
    row["dir"] = p.dir_s;
    row["entry"] = num_text(p.entry);
    row["exit"] = num_text(round_to(xp, 2));
    row["reason"] = reason;
    row["contracts"] = std::to_string(cts);
    row["pts"] = num_text(round_to(pts, 2));
    row["pnl"] = num_text(round_to(pnl, 2));
    row["balance"] = num_text(round_to(bal, 2));
    row["hold_min"] = num_text(round_to((now - p.t0) / 60.0, 1));
    row["regime"] = p.regime.value_or("");
    row["em_used"] = p.em_used ? num_text(round_to(*p.em_used, 2)) : "";
    row["vrp"] = p.vrp ? num_text(round_to(*p.vrp, 2)) : "";
    row["bias"] = opt_text(p.bias);
    row["bf"] = opt_text(p.bf);
    row["tags"] = p.tags.value_or("");
    row["mfe"] = num_text(round_to(mfe, 2));
    row["mae"] = num_text(round_to(mae, 2));
    // Share of the best excursion that was kept: 6 points out of an mfe of 8 gives 0.75. Left
    // blank when the trade was never ahead, which also avoids dividing by zero.
    row["capture"] = mfe > 0 ? num_text(round_to(pts / mfe, 2)) : "";
    std::string pull_line;
    if (p.pull_tgt) {
        const bool hit = p.pull_hit.value_or(false);
        // Without a hit the pulled-in target would have changed nothing, so the shadow result
        // equals the real one.
        const double pull_pts = hit ? round_to((*p.pull_tgt - p.entry) * p.dir, 2) : round_to(pts, 2);
        row["pull_hit"] = hit ? "1" : "0";
        row["pull_pts"] = num_text(pull_pts);
        pull_line = "PULLSHADOW " + p.setup + " hit=" + (hit ? "1" : "0") + " cf " + format_spec(pull_pts, "+.2f") +
                    "pts vs real " + format_spec(pts, "+.2f") + "pts";
    }
    const std::string close_line = "CLOSE " + p.setup + " " + reason + " @ " + format_spec(xp, ".2f") + " pnl " +
                                   format_spec(pnl, "+.2f") + " bal " + format_spec(bal, ".2f");
    // Last call before S_ is written: if it throws, balance, tally and position are untouched.
    probe("close");

    S_.bal = bal;
    S_.day_pnl = day_pnl;
    S_.pos.reset();
    S_.cool_until = now + (reason == "stop" ? STOP_COOLDOWN_S : COOLDOWN_S);
    S_.stats[p.setup] = tally;
    if (!pull_line.empty()) _log(pull_line);
    _append(row);
    // Reads the new bal and day_pnl, so it must follow their assignment; it comes before _save so
    // that one save covers the flags it sets.
    close_checks(now);
    _save();
    _log(close_line);
}

// Writes the cells in COLUMNS order. A column with no entry in row becomes an empty cell, and a
// key that is not in COLUMNS is dropped.
void Simulator::_append(const std::map<std::string, std::string>& row) {
    try {
        common::CsvRow cells;
        cells.reserve(COLUMNS().size());
        for (const auto& c : COLUMNS()) {
            auto it = row.find(c);
            cells.push_back(it == row.end() ? std::string() : it->second);
        }
        common::append_csv_rows(paths_.TRADES_CSV, {cells});
    } catch (...) {
        // The row is lost; the booking goes on.
    }
}

std::string Simulator::_trade_date(double now) const { return common::iso_date(common::session_date(now, zone_)); }

// The floor rises with the best end-of-day equity but stops at the starting balance. With
// START_BAL 50000 and a trail of 2000, a peak of 51000 gives 49000, and a peak of 53000 gives
// 50000, not 51000.
double Simulator::_trail_floor() const { return std::min(S_.peak_eod - EVAL_TRAIL, settings_.START_BAL); }

void Simulator::close_checks(double now) {
    if (!settings_.EVAL_RULES) return;
    if (!S_.halted && S_.day_pnl <= -EVAL_DAILY_LOSS) {
        S_.halted = true;
        _log("EVALHALT day " + format_spec(S_.day_pnl, "+,.2f") + " — daily-loss limit, no more entries today");
    }
    if (!S_.locked && S_.day_pnl >= EVAL_GREEN_LOCK) {
        S_.locked = true;
        _log("GREENLOCK day " + format_spec(S_.day_pnl, "+,.2f") + " — pacing lock, done for the day");
    }
    const double floor = _trail_floor();
    // blown_t of 0.0 means not blown yet; later closes below the floor keep the first time.
    if (S_.blown_t == 0.0 && S_.bal <= floor) {
        S_.blown_t = now;
        _log("EVALBLOWN bal " + format_spec(S_.bal, ",.2f") + " <= trail floor " + format_spec(floor, ",.2f") +
             " — a real eval died HERE (record continues)");
    }
}

// Does nothing until the trade date changes. The first call, with no day stored, only starts one;
// a later change books the old day before the counters are cleared.
void Simulator::_eval_roll(double now, std::optional<double> px) {
    const std::string td = _trade_date(now);
    if (S_.day && *S_.day == td) return;
    if (S_.day) {
        S_.day_hist[*S_.day] = round_to(S_.day_pnl, 2);
        // The keys sort as text, which is date order for "%Y-%m-%d".
        while (S_.day_hist.size() > DAY_HIST_CAP) S_.day_hist.erase(S_.day_hist.begin());
        double eq = S_.bal;
        // An open position counts at px, before commission; without px only the booked balance
        // does. The peak is raised only here, so the trail floor stays put during a day.
        if (S_.pos && px) {
            const auto& p = *S_.pos;
            eq += (*px - p.entry) * p.dir * market_.PT_VALUE *
                  static_cast<double>(p.contracts.value_or(settings_.CONTRACTS));
        }
        if (eq > S_.peak_eod) S_.peak_eod = eq;
        const double floor = _trail_floor();
        _log("EVALDAY " + *S_.day + " booked " + format_spec(S_.day_pnl, "+.2f") + " · trail floor " +
             format_spec(floor, ",.0f") + " (dist " + format_spec(S_.bal - floor, "+,.0f") + ")");
    }
    S_.day = td;
    // An open position carries over, and its whole result counts towards the day it closes.
    S_.day_pnl = 0.0;
    S_.halted = false;
    S_.locked = false;
    _save();
}

}  // namespace tarsel_sim
