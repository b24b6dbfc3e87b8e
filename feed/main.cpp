// Demonstration run: the mock feed, and four lines of price and best bid and ask.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "common/env.h"
#include "common/format.h"
#include "feed/bridge_feed.h"
#include "platform/process_env/process_env.h"
#include "registry/tarsel_instruments.h"

namespace {

std::string or_none(const std::optional<double>& v) { return v ? common::shortest_repr(*v) : "None"; }

std::string first_level(const bridge_feed::BookSide& side) {
    return side.empty() ? "None" : bridge_feed::level_text(side.front());
}

int run(int, char**) {
    // The mock reads no secondary port, but a list no program could use is refused by the
    // suite's one rule for settings.
    const auto& reg = tarsel_instruments::registry();
    try {
        bridge_feed::Settings real = bridge_feed::settings_from(common::system_env(), reg.PORT, reg.I.chain2);
        real.MOCK = false;
        (void)bridge_feed::start_ports2(real, common::system_env());
    } catch (const bridge_feed::PortListError& e) {
        std::fprintf(stderr, "bridge_feed: cannot start: %s\n", e.what());
        return 1;
    }
    process_env::set("QW_MOCK", "1");
    bridge_feed::start();
    for (int n = 0; n < 4; ++n) {
        common::system_clock().sleep(0.6);
        const bridge_feed::BookLadder book = bridge_feed::dom();
        const std::string line = "price " + or_none(bridge_feed::live_price()) + " | top bid " +
                                 first_level(book.bids) + " | top ask " + first_level(book.asks);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tarsel_instruments::run_guarded(run, argc, argv, "bridge_feed"); }
