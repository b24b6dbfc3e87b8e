// The console level report of the gex program.
#include <fmt/format.h>

#include <exception>
#include <ostream>

#include "common/clock.h"
#include "gamma/gex.h"

namespace gex {

std::string format_report(const GexLevels& lv, const ScalePair& sc, double now) {
    // A scale of zero is treated like a missing one: the NQ figures, the front line and the
    // closing hint are left out.
    const bool scaled = sc.scale && *sc.scale != 0.0;
    const double scale = scaled ? *sc.scale : 0.0;
    // "%Y-%m-%d %H:%M" in local time.
    std::string stamp = common::local_stamp(now).substr(0, 16);
    // Index 10 is the character between date and time; cutting at 16 has already dropped the
    // seconds.
    stamp[10] = ' ';

    // A missing level prints n/a. With a scale of 41.2, a level of 500 prints 500.00 and 20600.0.
    auto row = [&](std::string_view name, std::optional<double> q) {
        if (!q) return fmt::format("  {:<13}{:>9}", name, "n/a");
        std::string line = fmt::format("  {:<13}{:>9.2f}   ->  NQ ", name, *q);
        if (scaled) line += fmt::format("{:>10.1f}", *q * scale);
        return line;
    };

    const std::string eq(60, '=');
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    line(eq);
    line(fmt::format("  GEX LEVELS   {}   {}", TICKER, stamp));
    line(eq);
    line(fmt::format("  QQQ spot      {:.2f}", lv.spot));
    if (scaled) line(fmt::format("  NQ front      {:.1f}   (NQ/QQQ = {:.3f})", sc.nq.value_or(0.0), scale));
    line(fmt::format("  Total GEX/1%  {:+.2f} $Bn", lv.total / 1000000000.0));
    // A total of exactly zero falls into the NEGATIVE branch.
    line(std::string("  Regime        ") +
         (lv.total > 0 ? "POSITIVE (mean-revert)" : "NEGATIVE (trend/whippy)"));
    line(std::string(60, '-'));
    line(row("Call Wall 2", lv.call_wall2));
    line(row("Call Wall", lv.call_wall));
    line(row("Gamma Flip", lv.flip));
    line(row("HVL (pin)", lv.hvl));
    line(row("Put Wall", lv.put_wall));
    line(row("Put Wall 2", lv.put_wall2));
    line(eq);
    if (scaled) {
        line("  Type the NQ numbers into the level inputs of your charting indicator.");
        line(eq);
    }
    return out;
}

// The return value becomes the exit status of the program. If compute throws, the message goes to
// err, nothing is written to out and the result is 1.
int run_report(Session& s, std::ostream& out, std::ostream& err) {
    GexLevels lv;
    try {
        lv = s.compute();
    } catch (const std::exception& e) {
        err << "gex: " << e.what() << "\n";
        return 1;
    }
    // Asked for only once the levels exist, so a failed compute never reaches it.
    const ScalePair sc = s.nq_scale();
    out << format_report(lv, sc, s.clock().now());
    out.flush();
    return 0;
}

}  // namespace gex
