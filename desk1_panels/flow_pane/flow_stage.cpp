// The flow pane's refresh: the CVD and dealer-pressure curves on the chart's gap-free grid, the
// pane's time-axis map and the regular-session markers on the price chart.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/clock.h"
#include "desk1/time_axis.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/flow_pane/flow_pane.h"

namespace tarsel_panels {

namespace {

constexpr int FLOW_WINDOW = 300;  // completed one-minute bars

}  // namespace

void _update_flow_pane(const DockContext& cx, FlowState& flow) {
    // Nothing here may reach the refresh: whatever was set before a failure stays.
    try {
        if (!flow.cvd_curve) return;
        const std::shared_ptr<const gex_glowmap::BarArray> ohlc = cx.view.ohlc;
        const std::shared_ptr<const std::vector<double>> real = cx.view.real_ts;
        if (!ohlc || !real) return;
        const std::size_t N = ohlc->rows();
        if (N < 5 || real->size() != N) return;
        std::vector<double> G(N);
        for (std::size_t i = 0; i < N; ++i) G[i] = ohlc->at(i, 0);
        const std::vector<double>& R = *real;
        // The first row whose real open is at or after t, clamped to the rows.
        auto row_of = [&](double t) {
            const auto i = static_cast<std::size_t>(std::lower_bound(R.begin(), R.end(), t) - R.begin());
            return std::min(i, N - 1);
        };

        const auto& flow_series = cx.seams.analytics_bridge.flow_series;
        if (!flow_series) throw std::runtime_error("no bridge client");
        const bridge_feed::FlowSeries S = flow_series(FLOW_WINDOW);
        if (!S.empty()) {
            std::vector<double> x(S.size()), y(S.size());
            double cum = 0.0;
            for (std::size_t k = 0; k < S.size(); ++k) {
                x[k] = G[row_of(S[k].first)];
                cum += S[k].second;
                y[k] = cum;
            }
            flow.cvd_curve->set_data(std::move(x), std::move(y));
        }

        if (!flow.tide_hist.empty() && flow.tide_curve && flow.hv && flow.fp) {
            const std::size_t n = flow.tide_hist.size();
            std::vector<double> x(n), y(n);
            double m = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const auto& [t, v] = flow.tide_hist[j];
                x[j] = G[row_of(t)];
                y[j] = v;
                m = std::max(m, std::abs(v));
            }
            if (m == 0.0) m = 1.0;
            flow.tide_curve->set_data(std::move(x), std::move(y));
            flow.fp->set_y_range(-1.15 * m, 1.15 * m, 0.0, plotkit::YAxis::Right);
        }

        if (flow.fp_axis) flow.fp_axis->set_map(G, R);

        const double now = cx.seams.clock->now();
        const double t_open = et_today_at(now, 9, 30);
        const double t_close = et_today_at(now, 16, 0);
        const double last = R[N - 1];
        if (!flow.sess_open_ln) return;
        // Only a New York weekday has a cash session, and only bars that reach back to its open
        // can mark it: otherwise the open would land on the first bar loaded.
        if (et_wall(now).weekday >= 5 || last < t_open || R[0] > t_open) {
            for (plotkit::Item* m : {static_cast<plotkit::Item*>(flow.sess_open_ln),
                                     static_cast<plotkit::Item*>(flow.sess_close_ln),
                                     static_cast<plotkit::Item*>(flow.sess_region)})
                if (m) m->hide();
            return;
        }
        const double xo = G[row_of(t_open)];
        flow.sess_open_ln->set_pos(xo);
        flow.sess_open_ln->show();
        const bool closed = last >= t_close;
        const double xc = closed ? G[row_of(t_close)] : G[N - 1];
        if (!flow.sess_close_ln) return;
        flow.sess_close_ln->set_pos(xc);
        flow.sess_close_ln->set_visible(closed);
        if (!flow.sess_region) return;
        flow.sess_region->set_bounds(xo, xc);
        flow.sess_region->show();
    } catch (...) {
    }
}

}  // namespace tarsel_panels
