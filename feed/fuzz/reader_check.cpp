/*
 * Builds a client that runs no threads, pushes raw bytes through its line path and then looks for
 * NaN or infinity in what its readers return. The calls belong in that order on one client, since
 * the readers report the state that the fed lines left behind. The overloaded ok helpers carry the
 * finiteness test from single numbers up to whole records.
 */
#include "feed/fuzz/reader_check.h"

#include <cmath>
#include <initializer_list>

#include "feed/wire.h"

namespace bridge_feed::check {

namespace {

bool ok(double x) { return std::isfinite(x); }
// An absent value passes: it means the reader has nothing to report, which is a valid answer on
// sparse input.
bool ok(const std::optional<double>& x) { return !x || std::isfinite(*x); }
// The braced list is evaluated in full before the call, so unlike && nothing short-circuits;
// arguments must be valid to read even when an earlier one fails.
bool all(std::initializer_list<bool> checks) {
    for (bool c : checks) {
        if (!c) return false;
    }
    return true;
}

bool ok(const ChainSnapshot& s) {
    if (!ok(s.spot)) return false;
    for (const auto& r : s.rows) {
        if (!all({ok(r.strike), ok(r.bid), ok(r.ask), ok(r.oi)})) return false;
    }
    return true;
}

bool ok(const std::optional<HedgingPressure>& h) { return !h || all({ok(h->net_delta), ok(h->last_s)}); }

}  // namespace

std::unique_ptr<Client> threadless_client(const common::Clock* clock, const std::filesystem::path& probe_dir) {
    Seams seams;
    seams.clock = clock;
    // Thread tasks are dropped and waits return at once, so the state changes only through the
    // lines the caller feeds, on the caller's own thread.
    seams.spawn = [](ThreadTask) {};
    seams.wait = [](double) {};
    seams.probe_dir = probe_dir;
    return std::make_unique<Client>(Settings{}, std::move(seams));
}

void feed_lines(Client& client, std::string_view data) {
    // The selecting byte is only peeked at, not removed: for input "2\nabc" the cutter still
    // receives the '2' as part of the first line. Empty input takes the primary path with zero
    // bytes.
    const bool secondary = !data.empty() && data.front() == '2';
    wire::LineCutter cutter;
    if (!secondary) {
        client.apply_chunk(cutter, data.data(), data.size());
        return;
    }
    cutter.feed(data.data(), data.size(), [&](std::string_view line) { client._apply_line2(8780, line); });
}

std::string first_nonfinite_reader(Client& client) {
    if (!ok(client.live_price())) return "live_price";
    if (!ok(client.feed_age()) || !ok(client.book_age())) return "feed_age/book_age";
    {
        // Held in a named local because the loop below walks pointers to its two sides, which must
        // outlive the loop.
        const BookLadder ladder = client.dom();
        for (const auto* side : {&ladder.bids, &ladder.asks}) {
            for (const auto& l : *side) {
                if (!ok(l.price) || !ok(l.size)) return "dom";
            }
        }
    }
    {
        const LevelAges ages = client.book_level_ages();
        for (const auto* side : {&ages.bids, &ages.asks}) {
            for (const auto& [p, a] : *side) {
                if (!ok(p) || !ok(a)) return "book_level_ages";
            }
        }
    }
    for (const auto& b : client.bars()) {
        if (!all({ok(b.o), ok(b.h), ok(b.l), ok(b.c), ok(b.v)})) return "bars";
    }
    for (const auto& b : client.bars_t()) {
        if (!all({ok(b.t), ok(b.o), ok(b.h), ok(b.l), ok(b.c), ok(b.v)})) return "bars_t";
    }
    if (!ok(client.chain_state()) || !ok(client.chain2_state())) return "chain_state";
    if (const auto f = client.flow(); f && !all({ok(f->cvd), ok(f->delta), ok(f->buyfrac), ok(f->vol)})) return "flow";
    for (const auto& [t, d] : client.flow_series()) {
        if (!ok(t) || !ok(d)) return "flow_series";
    }
    for (const auto& p : client.recent_prints(1e9)) {
        if (!all({ok(p.t), ok(p.price), ok(p.size)})) return "recent_prints";
    }
    if (const auto s = client.tape_stats(); s && !all({ok(s->big_thr), ok(s->rate_z), ok(s->all_net), ok(s->all_vol)})) {
        return "tape_stats";
    }
    // Minus infinity as the lower bound lets every finite stamp pass the walk's p.t > since_t
    // test, so the whole option tape is examined.
    for (const auto& p : client.opt_prints(-HUGE_VAL)) {
        if (!all({ok(p.t), ok(p.k), ok(p.px), ok(p.sz), ok(p.bid), ok(p.ask)})) return "opt_prints";
    }
    for (const auto& [k, v] : client.opt_volume()) {
        if (!ok(k.strike) || !ok(v)) return "opt_volume";
    }
    if (!ok(client.opt_flow()) || !ok(client.es_flow())) return "opt_flow/es_flow";
    const IcebergRead ice = client.liquidity_dynamics();
    if (!ok(ice.iceberg_bid) || !ok(ice.iceberg_ask)) return "liquidity_dynamics";
    for (const auto& [root, q] : client.cross_state()) {
        if (!ok(q.px) || !ok(q.age)) return "cross_state";
        for (const auto& [name, r] : q.rets) {
            // r may be absent, as when a root's samples do not reach back over the window, and
            // that passes.
            if (!ok(r)) return "cross_state";
        }
    }
    if (const auto e = client.es_state();
        e && !all({ok(e->es_px), ok(e->es_hi5), ok(e->es_lo5), ok(e->es_hi30), ok(e->es_lo30)})) {
        return "es_state";
    }
    (void)client.smt_state();
    // The empty name is the success value; the fuzz entry aborts on anything else.
    return "";
}

}  // namespace bridge_feed::check
