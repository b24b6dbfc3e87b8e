// The spine of one analytics pass: gates, the once-a-second block, the record's start and the
// macro copy, the sections in their order, the store and the panel hook.
#include "desk1/analytics/analytics.h"

#include "deskkit/slot_guard.h"

#include <stdexcept>
#include <thread>
#include <utility>

namespace gex_glowmap {

namespace {

void copy_macro(LiveAnalytics& lv, const MacroTone& m) {
    // A missing reading leaves its slot untouched instead of overwriting it.
    const auto copy = [](Slot<double>& to, const std::optional<double>& from) {
        if (from) to = *from;
    };
    copy(lv.risk_tone, m.risk_tone);
    copy(lv.semis_chg, m.semis_chg);
    copy(lv.semis_div, m.semis_div);
    copy(lv.vix_lvl, m.vix_lvl);
    copy(lv.vix_chg, m.vix_chg);
    copy(lv.vix_term, m.vix_term);
    copy(lv.dxy_chg, m.dxy_chg);
    copy(lv.rates_chg, m.rates_chg);
    copy(lv.nq_vs_es, m.nq_vs_es);
    copy(lv.crude_chg, m.crude_chg);
    copy(lv.gold_chg, m.gold_chg);
    copy(lv.btc_chg, m.btc_chg);
    copy(lv.hyg_chg, m.hyg_chg);
    copy(lv.copper_chg, m.copper_chg);
}

}  // namespace

// Each function holds a reference to client, so the client must outlive the returned object.
// Nothing is read here; every call goes to the client when it is made.
BridgeReads BridgeReads::of(bridge_feed::Client& client) {
    BridgeReads b;
    b.flow = [&client] { return client.flow(); };
    b.book_level_ages = [&client] { return client.book_level_ages(); };
    b.tape_stats = [&client](double w) { return client.tape_stats(w); };
    b.dom = [&client] { return client.dom(); };
    b.bars_t = [&client] { return client.bars_t(); };
    b.flow_series = [&client](int w) { return client.flow_series(w); };
    b.chain_state = [&client](double a) { return client.chain_state(a); };
    b.feed_age = [&client] { return client.feed_age(); };
    b.book_age = [&client] { return client.book_age(); };
    b.es_state = [&client] { return client.es_state(); };
    b.liquidity_dynamics = [&client] { return client.liquidity_dynamics(); };
    b.recent_prints = [&client](double s) { return client.recent_prints(s); };
    b.opt_flow = [&client](double w) { return client.opt_flow(w); };
    b.cross_state = [&client] { return client.cross_state(); };
    b.cross_history = [&client](std::string_view root) { return client.cross_history(root); };
    b.es_flow = [&client](double w) { return client.es_flow(w); };
    b.smt_state = [&client] { return client.smt_state(); };
    b.chain2_state = [&client] { return client.chain2_state(); };
    b.set_delta_map2 = [&client](const bridge_feed::DeltaMap& m) { client.set_delta_map2(m); };
    return b;
}

// Age is in seconds: seen at 970 with now at 1000 gives 30. With no gamma_seen_t it is 0.0, the
// same as a chain seen at this moment.
input_audit::ChainSource chain_source(bool dx_used, std::optional<double> gamma_seen_t, double now) {
    input_audit::ChainSource src;
    src.src = dx_used ? "rt" : "cboe";
    src.age = gamma_seen_t ? now - *gamma_seen_t : 0.0;
    return src;
}

// Fills in only what the caller left unset, so a supplied clock or spawn is kept.
Analytics::Analytics(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {
    if (!cfg_.clock) cfg_.clock = &common::system_clock();
    // Nothing joins a detached thread, so a job must own or outlive whatever it uses, and an
    // exception leaving it ends the program.
    if (!cfg_.spawn) cfg_.spawn = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
}

void Analytics::_side_block(double now, const AnalyticsInputs& in) {
    // Stamped before the jobs run, so the period counts from the start of the block and a failing
    // job does not bring it round sooner.
    _side_t = cfg_.clock->monotonic();
    if (in.tide_update) deskkit::quietly([&] { in.tide_update(now); });
    if (in.collect) {
        deskkit::quietly([&] {
            static const bridge_feed::BookLadder no_book;
            const bridge_feed::BookLadder& dom = in.dom ? *in.dom : no_book;
            auto got = in.collect(dom, chain_source(in.dx_used, in.gamma_seen_t, now), now);
            // Reached only when collect returns; if it throws, the earlier chips stay in place.
            if (in.chips) *in.chips = std::move(got.chips);
        });
    }
    if (in.sample_t2) deskkit::quietly([&] { in.sample_t2(now); });
}

void Analytics::compute(double px, double epoch, const AnalyticsInputs& in) {
    // Without levels the pass does nothing at all, the side block included.
    if (!in.levels) return;
    const double now = cfg_.clock->now();

    // The first pass finds _side_t empty and runs the block at once. Later ones measure on the
    // monotonic clock, which changes of the wall clock do not disturb.
    if (!_side_t || cfg_.clock->monotonic() - *_side_t >= SIDE_PERIOD_S) _side_block(now, in);

    // A new record for each pass, so holders of an earlier one never see it change.
    auto lv = std::make_shared<LiveAnalytics>();
    lv->levels = in.levels;
    if (in.has_worker && in.macro) copy_macro(*lv, *in.macro);

    // Too few bars skip only these four steps. Those below still run, so they must not count on
    // fields set here.
    if (in.ohlc && in.ohlc->rows() >= static_cast<std::size_t>(BAR_GATE_ROWS)) {
        _vwap_range(*lv, *in.ohlc);
        _bar_volume_trend(*lv, *in.ohlc);
        _book_block(*lv, px, in);
        _rev_clock_em(*lv, px, epoch, in);
    }
    _flow_step(*lv);
    _bias_step(*lv, px);
    _cross_lean(*lv);
    _es_schedule();
    _es_linkage(*lv, px);
    // This optional hook gets the record while it can still be changed, so it has to run before
    // the record is made const below.
    if (later_rows) later_rows(*lv, px, epoch);
    _index_beta(*lv, epoch, in);

    // From here the record is shared as const, and lv is empty after the move.
    std::shared_ptr<const LiveAnalytics> done = std::move(lv);
    if (in.last_lv) *in.last_lv = done;
    // A supplied minute_frame replaces the built-in step; the two never both run.
    if (minute_frame) {
        minute_frame(done, px, epoch);
    } else {
        _minute_frame(*done, px, epoch, in);
    }

    if (in.has_tl) {
        deskkit::quietly([&] {
            // A missing hook is raised as an exception, so it takes the same path as a hook that
            // throws. By now the record is already stored in last_lv.
            if (!in.hook) throw std::runtime_error("the panel suite cannot be reached");
            in.hook(done);
        });
    }
}

}  // namespace gex_glowmap
