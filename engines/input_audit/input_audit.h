#pragma once
// Feed integrity: the bridge client's health measures scored as status chips about once a
// second, each change of a chip's level reported as one events-log line, and the GUI thread's
// event-loop lag measured from a one-second timer.
//
// Threads: collect runs on one thread per instance; gui_beat may run on another (desk 2's GUI
// thread). The smoothed lag is the only value they share, one atomic double. Times are epoch
// seconds.
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "deskkit/colors.h"
#include "feed/bridge_feed.h"

namespace input_audit {

inline constexpr double CAP_SUSPECT = 50.0;    // lots per level at which sizes look clipped upstream
inline constexpr double CAP_WINDOW_S = 600.0;  // s the clipping must persist before it is reported

// One status chip. Built-in keys: "book", "feed", "bvsv", "chain", "otape", "cross", "gui";
// built-in levels: "ok", "warn", "bad", "off" (missing in the normal course of things).
struct IntegrityChip {
    std::string key;
    std::string level;
    std::string text;
    std::string tip;
    bool operator==(const IntegrityChip&) const = default;
};

// "INTEG <key> <old>-><new> (<text>)".
using IntegrityTransition = std::string;

// The options-chain source driving the gamma levels and the seconds since its last refresh.
struct ChainSource {
    std::string src;  // "rt" or "cboe"
    std::optional<double> age;
};

struct Collected {
    std::vector<IntegrityChip> chips;
    std::vector<IntegrityTransition> trans;
};

// The six bridge calls a pass makes. An entry left empty calls the process-wide client.
struct BridgeCalls {
    std::function<int()> book_depth;
    std::function<std::optional<double>()> book_age;
    std::function<std::optional<double>()> feed_age;
    // Seconds since the last message refused for unusable prices; absent: none (the default when
    // feed_age is given without it).
    std::function<std::optional<double>()> refused_age;
    std::function<std::optional<bridge_feed::BarFlow>(int window)> flow;
    std::function<std::optional<bridge_feed::HedgingPressure>(double window_s)> opt_flow;
    std::function<bridge_feed::CrossBasket()> cross_state;
};

// The calls of one client (which must outlive the table).
BridgeCalls bridge_of(bridge_feed::Client& client);

using Log = std::function<void(const std::string& line)>;

class InputAudit {
public:
    explicit InputAudit(Log log = {}, BridgeCalls calls = {}, const common::Clock& clock = common::system_clock());

    // One timer beat on the GUI thread; now absent or 0: the clock.
    void gui_beat(double now = 0.0);
    // The capped-book detector; mx: the largest level size of the pass, nullopt without a book.
    bool _cap_state(std::optional<double> mx, double now);
    // One scoring pass; now absent or 0: the clock. A failing book_depth, book_age or feed_age
    // ends the pass with its error and leaves _prev unchanged. crossed: the whole book was
    // crossed before its sides were cut at the price (BookLadder::crossed).
    Collected collect(const bridge_feed::BookSide& bids = {}, const bridge_feed::BookSide& asks = {},
                      const std::optional<ChainSource>& chain_src = std::nullopt,
                      const std::vector<IntegrityChip>& extras = {}, double now = 0.0, bool crossed = false);

    // The smoothed lag in seconds, nullopt before the second beat. Safe from any thread.
    std::optional<double> gui_lag() const;

    Log _log;
    std::map<std::string, std::string> _prev;  // chip key -> level when last seen
    std::optional<double> _cap_hits;           // start of the current exact-CAP_SUSPECT run
    double _cap_free_t = 0.0;                  // last time a level above CAP_SUSPECT was seen
    std::optional<double> _gui_t;              // previous beat; GUI thread only
    // NaN while absent: written by gui_beat, read by collect, possibly on two threads.
    std::atomic<double> _gui_lag{std::numeric_limits<double>::quiet_NaN()};

private:
    BridgeCalls calls_;
    const common::Clock& clock_;
};

// Text colour of each chip level; any other level is drawn in OTHER_CHIP_COLOR.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> CHIP_COLORS{{
    {"ok", deskkit::colors::GRN},
    {"warn", deskkit::colors::AMB},
    {"bad", deskkit::colors::ALARM},
    {"off", deskkit::colors::HINT},
}};
inline constexpr std::string_view OTHER_CHIP_COLOR = deskkit::colors::HINT;
std::string_view chip_color(std::string_view level);

// One line of rich text: each chip's text, HTML-escaped, in a span coloured by its level,
// joined by sep.
std::string chips_html(const std::vector<IntegrityChip>& chips, std::string_view sep = "  ");

}  // namespace input_audit
