// The command line: options, the dump and the serving program.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "common/clock.h"
#include "common/env.h"
#include "common/format.h"
#include "registry/ports2.h"
#include "registry/tarsel_instruments.h"
#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/net.h"
#include "tools/bridge_sim/market.h"

namespace bridge_sim {

namespace {

constexpr double MAX_DUMP_SECONDS = 86'400.0;

// Parses a trimmed integer and checks its range. from_chars stops at the first character it can't
// use, so comparing the end pointer refuses "12x", and a value too large for the type comes back
// as an error code.
long long whole_number(const std::string& raw, const std::string& what, long long lo, long long hi) {
    const std::string s(common::trim(raw));
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v < lo || v > hi)
        throw std::invalid_argument(fmt::format("{} must be a whole number in {}..{}, not '{}'", what, lo, hi, raw));
    return v;
}

// stod accepts a number with text after it: "2.5s" uses 3 of 4 characters and is refused for that.
// It also reads "inf" and "nan", hence the finite test. Setting used to 0 marks a failed parse, so
// both kinds of failure share one message.
double real_number(const std::string& raw, const std::string& what) {
    std::size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(raw, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != raw.size() || !std::isfinite(v) || v < 0.0)
        throw std::invalid_argument(fmt::format("{} must be a number of at least 0, not '{}'", what, raw));
    return v;
}

std::vector<SecondaryPort> port_list(const std::string& text) {
    std::vector<SecondaryPort> out;
    // The registry has to know ES, because its port is read straight from the result.
    const int es_port = tarsel_instruments::find_instrument("ES")->port;
    for (const auto& piece : tarsel_instruments::port_pieces(text)) {
        const std::string trimmed(common::trim(piece.text));
        // Empty pieces are skipped, so a stray comma does no harm and an empty text gives no
        // ports.
        if (trimmed.empty()) continue;
        // No leading "+" here: the stand-in's options are whole numbers as written.
        if (!piece.port || trimmed.front() == '+' || *piece.port < 0 || *piece.port > 65535)
            throw std::invalid_argument(
                fmt::format("a secondary port must be a whole number in 0..65535, not '{}'", trimmed));
        const int p = static_cast<int>(*piece.port);
        // The ES chart's own bridge port carries its whole stream, not its options only.
        out.push_back({p, p == es_port});
    }
    return out;
}

}  // namespace

// The defaults named here are plain text; a change to them in SimConfig or parse_options() has to
// be repeated by hand.
std::string usage() {
    return R"(usage: bridge_sim [options]
  A loopback stand-in for the bridge indicator: newline-delimited JSON on 127.0.0.1.

  --market NQ|ES|GC     market (default TARSEL_INSTRUMENT: NQ, ES or GC; other values give NQ)
  --port N              primary port (default QW_PORT, else 8770 NQ, 8780 ES, 8790 GC; 0 any free)
  --ports2 LIST         NQ only: secondary option ports, comma-separated (default GEX_PORTS2,
                        else 8780,8771,8772; empty for none). 8780 carries the whole ES stream,
                        the others the ES option quotes and prints only
  --profile quiet|busy  message rate (busy: thousands of messages a second)
  --seed N              the market's random seed (default 1)
  --history MINUTES     one-minute bars sent on each connection (default 2760)
  --fault KIND:SECONDS  close, reset, truncate or silent SECONDS after each connect, or broken
                        (a line of broken JSON every SECONDS); may be repeated
  --replay FILE         stream an NDJSON file to each connection instead (primary port only)
  --speed X             replay pace from the lines' "t" stamps (default 1; 0 as fast as possible)
  --loop                replay again from the top at the end of the file
  --dump FILE SECONDS   write SECONDS of the synthetic primary stream to FILE and exit
  --help                this text
Stops cleanly on SIGINT (Ctrl-C) or SIGTERM.
)";
}

// Works in two passes: the loop gathers the options, and the ports are settled after it, because
// their defaults depend on a market that may be named last. A repeated option replaces the earlier
// one, except --fault, which adds up.
Options parse_options(const std::vector<std::string>& args, const common::Env& env) {
    Options o;
    // The market of every program: an unknown TARSEL_INSTRUMENT is NQ, as the registry reads it.
    std::string market = tarsel_instruments::normalize_code(env.get_or("TARSEL_INSTRUMENT", "NQ"));
    if (tarsel_instruments::find_instrument(market) == nullptr) market = "NQ";
    // Left unset to tell an option that wasn't given from one given as 0 or as an empty list,
    // which are both valid choices.
    std::optional<int> port;
    std::optional<std::string> ports2;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inline_value;
        // Only the first equals sign splits, so "--replay=a=b" gives the value "a=b".
        if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        // Moves i past the value it takes, so the loop doesn't read that value as an option. The
        // next argument is taken whatever it looks like, even with leading dashes.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
            return args[++i];
        };
        if (flag == "--help" || flag == "-h") {
            // Parsing goes on after this, so a bad option elsewhere still ends in an error and not
            // in the help text.
            o.help = true;
        } else if (flag == "--market") {
            market = value();
        } else if (flag == "--port") {
            port = static_cast<int>(whole_number(value(), "--port", 0, 65535));
        } else if (flag == "--ports2") {
            ports2 = value();
        } else if (flag == "--profile") {
            const std::string p = value();
            if (p == "quiet")
                o.server.sim.profile = Profile::quiet;
            else if (p == "busy")
                o.server.sim.profile = Profile::busy;
            else
                throw std::invalid_argument("--profile is quiet or busy, not '" + p + "'");
        } else if (flag == "--seed") {
            o.server.sim.seed = static_cast<std::uint64_t>(
                whole_number(value(), "--seed", 0, std::numeric_limits<long long>::max()));
        } else if (flag == "--history") {
            o.server.sim.history_minutes = static_cast<int>(whole_number(value(), "--history", 0, 100000));
        } else if (flag == "--fault") {
            o.server.faults.push_back(parse_fault(value()));
        } else if (flag == "--replay") {
            o.server.replay = value();
        } else if (flag == "--speed") {
            o.server.speed = real_number(value(), "--speed");
        } else if (flag == "--loop") {
            o.server.loop = true;
        } else if (flag == "--dump") {
            o.dump_file = value();
            // FILE may come after an equals sign, but SECONDS is always the next separate
            // argument.
            if (i + 1 >= args.size()) throw std::invalid_argument("--dump needs FILE and SECONDS");
            o.dump_seconds = real_number(args[++i], "the dump's SECONDS");
            if (o.dump_seconds > MAX_DUMP_SECONDS)
                throw std::invalid_argument(fmt::format("the dump's SECONDS must be at most {} (a day), not '{}'",
                                                        MAX_DUMP_SECONDS, args[i]));
        } else {
            throw std::invalid_argument("unknown option '" + args[i] + "'");
        }
    }
    const auto* spec = tarsel_instruments::find_instrument(market);
    // An unknown --market is an error, while an unknown TARSEL_INSTRUMENT has already turned into
    // NQ above.
    if (spec == nullptr) throw std::invalid_argument("unknown market '" + market + "' (NQ, ES or GC)");
    o.server.sim.market = market;
    // The option wins over QW_PORT, which wins over the market's own port. With --port given,
    // QW_PORT isn't looked at, so a bad value there does no harm.
    if (port)
        o.server.port = *port;
    else if (const auto qw = env.get("QW_PORT")) {
        // One rule for QW_PORT across the suite: the registry's.
        try {
            o.server.port = tarsel_instruments::parse_port(*qw);
        } catch (const tarsel_instruments::RegistryError& e) {
            throw SettingError(e.what());
        }
    }
    else
        o.server.port = spec->port;
    // An error in --ports2 itself passes through unchanged and ends as a bad option. A market
    // without a second chain accepts a blank list and refuses any other.
    if (spec->chain2 && ports2)
        o.server.ports2 = port_list(*ports2);
    else if (spec->chain2) {
        // port_list() throws the same error for both sources. Here it is turned into a
        // SettingError that names the variable, which changes the exit code from 2 to 1.
        try {
            o.server.ports2 = port_list(tarsel_instruments::ports2_text(env));
        } catch (const std::invalid_argument& e) {
            throw SettingError(std::string("GEX_PORTS2: ") + e.what());
        }
    }
    else if (ports2 && !common::trim(*ports2).empty())
        throw std::invalid_argument("--ports2 serves NQ's secondary ports only");
    return o;
}

// Market time moves only with sim.step(), so the file is written as fast as the steps can be
// computed.
std::size_t dump(const SimConfig& cfg, const std::filesystem::path& file, double seconds,
                 double start_epoch) {
    // Binary mode keeps each line feed a single byte on Windows too, as it is on the wire.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    Simulation sim(cfg, start_epoch, false);
    std::size_t lines = 0;
    auto put = [&](const std::string& s) {
        out << s;
        // One batch can hold several lines or none, so line feeds are counted and not calls.
        lines += static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
    };
    // What a connection receives first is written even when the length is 0 seconds.
    put(sim.primary().connect_full(sim.time()));
    // Steps are not split, so the last one may run past the requested end.
    while (sim.time() < start_epoch + seconds) {
        sim.step();
        put(sim.primary_batch());
    }
    out.flush();
    // A stream stays failed after an error, so this one test after the flush also catches a write
    // that failed earlier, as on a full disk.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return lines;
}

int run(int argc, char** argv) {
    Options o;
    try {
        o = parse_options(std::vector<std::string>(argv + 1, argv + argc), common::system_env());
    } catch (const SettingError& e) {
        fmt::print(stderr, "bridge_sim: cannot start: {}\n", e.what());
        return 1;
    } catch (const std::invalid_argument& e) {
        fmt::print(stderr, "bridge_sim: {}\n(bridge_sim --help lists the options)\n", e.what());
        return 2;
    }
    if (o.help) {
        fmt::print("{}", usage());
        return 0;
    }
    // A dump returns before any signal handler or port is set up, so it can run beside a serving
    // instance.
    if (!o.dump_file.empty()) {
        try {
            const std::size_t n = dump(o.server.sim, o.dump_file, o.dump_seconds, common::system_clock().now());
            fmt::print(stderr, "bridge_sim: wrote {} lines to {}\n", n, o.dump_file.string());
            return 0;
        } catch (const std::exception& e) {
            fmt::print(stderr, "bridge_sim: {}\n", e.what());
            return 1;
        }
    }
    o.server.log = true;
    // A context of its own lets the main thread block on signals alone. The signals are registered
    // before the server starts, so one that arrives during the start is queued and ends the wait
    // below at once.
    asio::io_context signals_io;
    // SIGINT is also Ctrl-C in a Windows console, and SIGBREAK its Ctrl-Break.
    asio::signal_set signals(signals_io, SIGINT, SIGTERM);
#ifdef SIGBREAK
    signals.add(SIGBREAK);
#endif
    Server server(o.server);
    try {
        server.start();
    } catch (const std::exception& e) {
        fmt::print(stderr, "bridge_sim: {}\n", e.what());
        return 1;
    }
    std::string extra;
    // Asks the server and not the options, because a port configured as 0 gets its real number
    // only on binding. Both lists share one order, so index i fits both, giving text such as "; ES
    // on 8780 (whole stream), 8771 (options)".
    const auto bound2 = server.ports2();
    for (std::size_t i = 0; i < bound2.size(); ++i)
        extra += fmt::format("{}{} ({})", i ? ", " : "; ES on ", bound2[i],
                             o.server.ports2[i].full ? "whole stream" : "options");
    if (!o.server.replay.empty())
        fmt::print(stderr, "bridge_sim: replaying {} on {}:{} at speed {}\n", o.server.replay.string(),
                   HOST, server.port(), o.server.speed);
    else
        fmt::print(stderr, "bridge_sim: {} on {}:{}{} (profile {}, seed {})\n", o.server.sim.market,
                   HOST, server.port(), extra,
                   o.server.sim.profile == Profile::busy ? "busy" : "quiet", o.server.sim.seed);
    // The handler does nothing; the pending wait is what keeps run() from returning at once. When
    // a signal completes it, run() has no work left and the shutdown goes on.
    signals.async_wait([&](std::error_code, int) {});
    signals_io.run();
    // Joins the threads first, so the last message appears only once serving has ended.
    server.stop();
    fmt::print(stderr, "bridge_sim: stopped\n");
    return 0;
}

}  // namespace bridge_sim
