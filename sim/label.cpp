// The SIM label: account, position, the evaluation day line with its meters, the equity
// sparkline from the trade ledger and the per-setup tallies.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <stdexcept>

#include "common/bounded_files.h"
#include "common/csv.h"
#include "common/file_open.h"
#include "common/format.h"
#include "common/html.h"
#include "common/json.h"
#include "deskkit/colors.h"
#include "sim/internal.h"

namespace tarsel_sim {

namespace {

using deskkit::colors::AMB;
using deskkit::colors::DIM;
using deskkit::colors::GRN;
using deskkit::colors::RED;
using deskkit::colors::TITLE;
using deskkit::colors::TRACK;

std::string fs(double v, std::string_view spec) { return common::format_spec(v, spec); }

constexpr std::size_t SPARK_TAIL_BYTES = 256 * 1024;  // the newest balances many times over

// The ledger's header and the rows of its last max_bytes (whole rows only).
common::CsvTable read_csv_tail(const std::filesystem::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A size that cannot be read also goes to read_csv, which then decides what a missing ledger
    // means.
    if (ec || size <= max_bytes) return common::read_csv(path);
    common::CsvTable t;
    common::ReadStream in(path);
    if (!in) throw std::runtime_error(in.error());
    std::string first;
    if (!std::getline(in, first)) throw std::runtime_error("cannot read " + path.string());
    const auto head = common::parse_csv(first);
    if (!head.empty()) t.header = head.front();
    // The tail of a larger file lacks the header, so the column names come from the first line and
    // only the rows from here.
    t.rows = common::parse_csv(common::read_tail(path, max_bytes));
    return t;
}

// A count in plain decimal.
std::string count_text(double v) {
    // Below 9e15 a whole double converts to long long without loss, so 12.0 prints as "12".
    // Fractions, NaN and infinities take the other form.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15)
        return std::to_string(static_cast<long long>(v));
    return common::shortest_repr(v);
}

// Changes ASCII letters only, so the bytes of a UTF-8 character pass through intact.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string _meter(double frac, int n, const std::string& col) {
    // NaN is replaced first, because clamp would let it through to the integer conversion below.
    const double f = std::isnan(frac) ? 0.0 : std::clamp(frac, 0.0, 1.0);
    // With n = 6 a fraction of 0.5 fills 3 cells, and 0.75 gives 4.5, which rounds to 4.
    const int k = static_cast<int>(std::nearbyint(f * n));  // ties to even in the default rounding mode
    std::string out = "<span style='color:" + col + "'>";
    for (int i = 0; i < k; ++i) out += "█";
    out += std::string("</span><span style='color:") + TRACK + "'>";
    for (int i = k; i < n; ++i) out += "░";
    out += "</span>";
    return out;
}

// Keeps the ledger's balances in S_._spark for a minute and adds the live balance on each call, so
// the last bar moves between two reads of the file.
std::string Simulator::_spark(double now) {
    if (now - S_._spark_t.value_or(0.0) > 60.0) {
        // Stamped before the read, so a ledger that cannot be read is tried again only after the
        // minute.
        S_._spark_t = now;
        std::vector<double> vals;
        try {
            // Only the newest balances are drawn: the ledger's header and its tail are read, not all of it.
            const common::CsvTable t = read_csv_tail(paths_.TRADES_CSV, SPARK_TAIL_BYTES);
            for (std::size_t i = 0; i < t.rows.size(); ++i) {
                const auto cell = t.get(i, "balance");
                if (!cell || cell->empty()) continue;
                const auto d = common::read_decimal(common::trim(*cell));
                if (!d) throw std::invalid_argument("a ledger balance is not a number");
                vals.push_back(*d);
            }
            if (vals.size() > 40) vals.erase(vals.begin(), vals.end() - 40);
        } catch (...) {
            // One bad balance or a failed read discards the whole history. The live balance alone
            // is under the three values needed below, so the label simply appears without a
            // sparkline.
            vals.clear();
        }
        S_._spark = std::move(vals);
    }
    // A copy, so the live balance added next does not pile up in the cached list.
    std::vector<double> b = S_._spark.value_or(std::vector<double>{});
    b.push_back(S_.bal);
    if (b.size() < 3) return {};
    const auto [lo_it, hi_it] = std::minmax_element(b.begin(), b.end());
    const double lo = *lo_it;
    const double rng = *hi_it - lo;
    // Equal balances would make the division below divide by zero. The negated form also catches a
    // NaN range.
    if (!(rng >= 1e-9)) return {};
    static const char* const LEVELS[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    std::string chars;
    // Only the last 32 values are drawn, but the scale and the colour come from all of them, up to
    // 40 from the ledger plus the live one.
    const std::size_t from = b.size() > 32 ? b.size() - 32 : 0;
    for (std::size_t i = from; i < b.size(); ++i) {
        // With lo 50,000 and a range of 700, a balance of 50,350 gives 3.5 and takes level 3; the
        // highest balance takes level 7.
        const int idx = std::clamp(static_cast<int>((b[i] - lo) / rng * 7.0), 0, 7);
        chars += LEVELS[idx];
    }
    const char* c = b.back() >= b.front() ? GRN : RED;
    return std::string("<br><span style='color:") + c + "'>" + chars + "</span>";
}

void Simulator::_ui(bool has_tl, double now, double px, const LabelSink& label) {
    if (!has_tl) return;
    // Redraws at most once a second, however often step runs.
    if (now - S_.ui_t < 1.0) return;
    S_.ui_t = now;  // a failing refresh is not retried within the second

    const double net = S_.bal - settings_.START_BAL;
    const char* nc = net >= 0 ? GRN : RED;
    double n = 0.0;
    double w = 0.0;
    for (const auto& [k, t] : S_.stats) {
        n += t.trades;
        w += t.wins;
    }
    // The test on n keeps the win rate from dividing by zero before the first trade.
    const std::string trades =
        n != 0.0 ? " · " + count_text(n) + " trades · " + fs(100.0 * w / n, ".0f") + "%" : std::string(" · no trades yet");

    std::string pos;
    if (S_.pos) {
        const SimPosition& p = *S_.pos;
        // Open result in dollars: 10 points up with dir 1, 5 contracts and 2 dollars a point is
        // 100. A position without its own count uses the configured one.
        const double up = (px - p.entry) * p.dir * market_.PT_VALUE *
                          static_cast<double>(p.contracts.value_or(settings_.CONTRACTS));
        const char* uc = up >= 0 ? GRN : RED;
        // Setup and side come back from the state file: outside text inside rich text.
        pos = std::string("<br><b style='color:") + uc + "'>" + common::html_escape(upper(p.dir_s)) + "</b> " +
              common::html_escape(p.setup) + " @ " + fs(p.entry, ",.2f") + " · live <b style='color:" + uc + "'>$" +
              fs(up, "+,.0f") + "</b> <span style='color:" + DIM + "'>stop " + fs(p.stop, ",.0f") + " tgt " +
              fs(p.target, ",.0f") + "</span>";
    } else {
        pos = std::string(" · <span style='color:") + DIM + "'>flat</span>";
    }

    std::string setups;
    for (const auto& [k, t] : S_.stats) {
        if (!setups.empty()) setups += " ";
        setups += common::html_escape(k) + ":" + fs(t.net, "+.0f") + "(" + count_text(t.trades) + ")";
    }
    if (!setups.empty()) setups = std::string("<br><span style='color:") + DIM + "'>" + setups + "</span>";

    std::string day_line;
    if (settings_.EVAL_RULES) {
        const double day = S_.day_pnl;
        const char* dc = day >= 0 ? GRN : RED;
        std::string mark;
        // One mark at most is shown, the gravest first: blown before halted before locked.
        if (S_.blown_t != 0.0) mark = std::string(" <b style='color:") + RED + "'>⚠ BLOWN</b>";
        else if (S_.halted) mark = std::string(" <b style='color:") + RED + "'>HALTED</b>";
        else if (S_.locked) mark = std::string(" <b style='color:") + AMB + "'>LOCKED</b>";
        // The share of the daily loss limit already used; a day in profit clamps to 0 and leaves
        // the meter empty.
        const double hf = std::clamp(-day / EVAL_DAILY_LOSS, 0.0, 1.0);
        const char* hc = hf >= 0.8 ? RED : hf >= 0.5 ? AMB : GRN;
        // The room left above the trailing floor. The meter fills as it shrinks, from empty at
        // EVAL_TRAIL or more to full at zero or less, while its colour follows fixed dollar steps
        // of 800 and 300.
        const double dist = S_.bal - _trail_floor();
        const double tf = 1.0 - std::clamp(dist / EVAL_TRAIL, 0.0, 1.0);
        const char* tc = dist <= 300 ? RED : dist <= 800 ? AMB : GRN;
        day_line = std::string("<br><span style='color:") + DIM + "'>day</span> <b style='color:" + dc + "'>$" +
                   fs(day, "+,.0f") + "</b>" + mark + " " + _meter(hf, 6, hc) + "<span style='color:" + DIM +
                   "'> halt · trail </span>" + _meter(tf, 6, tc) + " <b style='color:" + tc + "'>$" +
                   fs(dist, ",.0f") + "</b>";
    }

    const std::string spark = _spark(now);
    const std::string text = std::string("<span style='color:") + TITLE + "'>SIM $" +
                             fs(settings_.START_BAL / 1000.0, ".0f") + "k paper</span>  <b style='color:" + nc + "'>$" +
                             fs(net, "+,.2f") + "</b><span style='color:" + DIM + "'>" + trades + "</span>" + pos +
                             day_line + spark + setups;
    // Tested only after the sparkline and S_.ui_t are updated, so a panel without a sink raises
    // this at most once a second.
    if (!label) throw std::runtime_error("the panel state has no SIM label");
    label(text);
}

}  // namespace tarsel_sim
