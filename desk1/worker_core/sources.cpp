// The worker's construction, its price and bar sources and the process defaults of its seams.
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "desk1/events.h"
#include "desk1/module.h"
#include "desk1/worker_core/replay_columns.h"
#include "desk1/worker_core/worker_core.h"
#include "net/tarsel_net.h"

namespace gex_glowmap {

// Connects the worker to its price and bar sources. The constructor fills the seams left empty
// with process-wide defaults, and _live_price and _candles then choose a seam by the SOURCE
// setting on each call. Bars from every source end up in one flat BarArray, row after row, with
// six values a row, or seven when bridge bars are laid on a time grid. process_config and
// process_seams supply the arguments for the real process; the seams they leave empty are
// completed by the constructor.
WorkerCore::WorkerCore(WorkerConfig config, WorkerSeams seams, WorkerSink sink)
    : config_(std::move(config)), seams_(std::move(seams)), sink_(std::move(sink)) {
    // The clock is held as a plain pointer, so one passed in must outlive the worker.
    clock_ = seams_.clock ? seams_.clock : &common::system_clock();
    if (!seams_.bridge) seams_.bridge = []() -> bridge_feed::Client& { return bridge_feed::client(); };
    if (!seams_.fetch_chain)
        seams_.fetch_chain = [](std::string_view t, int h) { return gex::fetch_chain(t, h); };
    if (!seams_.nq_scale) seams_.nq_scale = [] { return gex::nq_scale(); };
    if (!seams_.ev) seams_.ev = [](std::string_view m) { _ev(m); };
    if (!seams_.read_table)
        seams_.read_table = [](const std::filesystem::path& p) { return tarsel_parquet::read_table(p); };
    if (!seams_.broker) seams_.broker = [] { return broker_feed::load(); };
    if (!seams_.macro) seams_.macro = [] { return macro_mood::load(); };
    // Reads config_ and not the parameter, which has been moved from by now.
    if (seams_.data_dir.empty()) seams_.data_dir = config_.settings.DIR;
}

// Hands out a shared pointer copied under the lock, so a reader on another thread keeps its record
// alive after the slow loop swaps in a newer one.
std::shared_ptr<const MacroTone> WorkerCore::macro() const {
    std::lock_guard<std::mutex> g(macro_mu_);
    return macro_;
}

void WorkerCore::emit_status(const std::string& text) {
    // Calling an empty std::function would throw, and the sink's members may be left empty.
    if (sink_.status) sink_.status(text);
}

// Unlike the other seams, the web client gets no default; a null one becomes an exception here,
// which _oi_regime catches and the price and candle paths pass on to their caller.
net::YahooClient& WorkerCore::yahoo() {
    if (!seams_.yahoo) throw std::runtime_error("no web-history client");
    return *seams_.yahoo;
}

std::vector<gex::ChainRow> to_gex_rows(const std::vector<bridge_feed::ChainRow>& rows) {
    std::vector<gex::ChainRow> out;
    out.reserve(rows.size());
    // The values are matched by position, so this order must follow the field order of
    // gex::ChainRow.
    for (const auto& r : rows) out.push_back({r.exp, r.strike, r.cp, r.bid, r.ask, r.oi});
    return out;
}

// ---- Price ------------------------------------------------------------------------------------

std::optional<double> WorkerCore::web_price() {
    auto& y = yahoo();
    auto px = y.last_price(settings().FUT_TICKER);
    // A zero quote counts as no quote; the close of the newest one-day history bar then stands in,
    // and the final test turns a zero or non-finite result into none.
    if (!px || *px == 0.0) {
        px.reset();
        const auto bars = y.history(settings().FUT_TICKER, "1d", INTERVAL);
        if (!bars.empty()) px = bars.back().close;
    }
    if (!px || *px == 0.0 || !std::isfinite(*px)) return std::nullopt;
    return px;
}

// The replay has no live price. The ibkr and quantower branches return their feed's answer as it
// is, without falling back to the web; any other source name goes to the web.
std::optional<double> WorkerCore::_live_price() {
    const std::string& src = settings().SOURCE;
    if (src == "internal") return std::nullopt;
    if (src == "ibkr") return seams_.broker()->live_price();
    if (src == "quantower") return seams_.bridge().live_price();
    return web_price();
}

// ---- Bars -------------------------------------------------------------------------------------

namespace {

// Rows on a gap-free minute grid ending at the start of the current minute.
template <class Rows, class Fill>
BarArray grid_rows(const Rows& all, double now, Fill fill) {
    const std::size_t keep = std::min<std::size_t>(all.size(), WINDOW_MIN);
    const std::size_t first = all.size() - keep;
    // Rounds the clock down to a bar boundary, which becomes the time of the newest row.
    const double now_min = std::floor(std::trunc(now) / BAR_SEC) * BAR_SEC;
    BarArray out;
    out.cols = 7;
    out.data.resize(keep * 7);
    for (std::size_t i = 0; i < keep; ++i) {
        // Times come from the position alone: with three rows they are now_min minus two bars,
        // now_min minus one bar, and now_min. Gaps between the bars' own times therefore disappear
        // from column 0.
        const double gt = now_min - static_cast<double>(keep - 1 - i) * BAR_SEC;
        // fill must write all seven values of its row; the pointer marks the row's start in the
        // flat array.
        fill(all[first + i], gt, &out.data[i * 7]);
    }
    return out;
}

}  // namespace

std::optional<BarArray> WorkerCore::web_candles() {
    const auto bars = yahoo().history(settings().FUT_TICKER, "7d", INTERVAL);
    if (bars.empty()) return std::nullopt;
    const std::size_t keep = std::min<std::size_t>(bars.size(), WINDOW_MIN);
    BarArray out;
    out.data.reserve(keep * 6);
    for (std::size_t i = bars.size() - keep; i < bars.size(); ++i) {
        const auto& b = bars[i];
        out.data.insert(out.data.end(), {b.t, b.open, b.high, b.low, b.close, b.volume});
    }
    return out;
}

std::optional<BarArray> WorkerCore::_candles() {
    const std::string& src = settings().SOURCE;
    if (src == "internal") {
        const auto& t = _internal();
        // These point into the table kept in idf_. Their order is the column order of the output
        // row.
        const std::array<const tarsel_parquet::Column*, 6> cols = {
            &replay_column(t, "ts_event"), &replay_column(t, "open"),  &replay_column(t, "high"),
            &replay_column(t, "low"),      &replay_column(t, "close"), &replay_column(t, "volume")};
        const std::size_t keep = std::min<std::size_t>(t.rows, INTERNAL_WINDOW);
        BarArray out;
        out.data.reserve(keep * 6);
        for (std::size_t i = t.rows - keep; i < t.rows; ++i)
            for (int k = 0; k < 6; ++k) out.data.push_back(cols[k]->values[i]);
        return out;
    }
    if (src == "ibkr") {
        auto rows = seams_.broker()->candles(WINDOW_MIN);
        // No answer from the broker is passed on as none; the web is not tried for this source.
        if (!rows) return std::nullopt;
        BarArray out;
        out.data.reserve(rows->size() * 6);
        for (const auto& r : *rows) out.data.insert(out.data.end(), r.begin(), r.end());
        return out;
    }
    if (src == "quantower") {
        auto& b = seams_.bridge();
        const auto qbt = b.bars_t();
        // Timed bars are preferred, untimed ones come next, and with fewer than five of either the
        // web history is used.
        if (qbt.size() >= 5)
            return grid_rows(qbt, clock_->now(), [](const bridge_feed::TimedBar& r, double gt, double* o) {
                // Column 6 keeps the bar's own time beside the grid time in column 0.
                o[0] = gt, o[1] = r.o, o[2] = r.h, o[3] = r.l, o[4] = r.c, o[5] = r.v, o[6] = r.t;
            });
        const auto qb = b.bars();
        if (qb.size() >= 5)
            return grid_rows(qb, clock_->now(), [](const bridge_feed::OhlcvBar& r, double gt, double* o) {
                // These bars carry no time, so the grid time fills both columns.
                o[0] = gt, o[1] = r.o, o[2] = r.h, o[3] = r.l, o[4] = r.c, o[5] = r.v, o[6] = gt;
            });
    }
    return web_candles();
}

const tarsel_parquet::Table& WorkerCore::_internal() {
    // The file is read on first use and then kept, so later changes on disk go unnoticed. If the
    // read throws, idf_ stays empty and the next call tries again.
    if (!idf_) idf_ = seams_.read_table(settings().INTERNAL_PARQUET);
    return *idf_;
}

// ---- Process defaults -------------------------------------------------------------------------

WorkerConfig process_config() {
    const Module& m = process_module();
    WorkerConfig c;
    c.settings = m.settings;
    c.CODE = m.ti.CODE;
    c.proxy_chain = m.ti.I.proxy_chain;
    c.ET = m.ET;
    return c;
}

WorkerSeams process_seams() {
    // Built once and never destroyed: the worker's threads may outlive main.
    static net::HttpClient* http = new net::HttpClient({.user_agent = "Mozilla/5.0"});
    static net::YahooClient* yahoo = new net::YahooClient(*http);
    // The file stand-ins of the outside modules, when the environment names them.
    static const bool stand_ins = [] {
        broker_feed::install_from_env(common::system_env());
        macro_mood::install_from_env(common::system_env());
        return true;
    }();
    (void)stand_ins;
    WorkerSeams s;
    s.yahoo = yahoo;
    s.data_dir = process_module().settings.DIR;
    return s;
}

}  // namespace gex_glowmap
