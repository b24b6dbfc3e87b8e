#pragma once
// Stand-in for the outside broker feed (the "ibkr" price source). There is no broker gateway
// here: a program or a test installs a loader; with TARSEL_BROKER_FILE set, install_from_env
// installs a CSV-file feed (rows "t,o,h,l,c,v", t the bar's open in epoch seconds, oldest first;
// a first line that is not numeric is a header), read on every call.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/env.h"

namespace broker_feed {

using Candle = std::array<double, 6>;  // t, o, h, l, c, v

class BrokerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Feed {
public:
    virtual ~Feed() = default;
    // The last price, or none (a false value) when the broker has none.
    virtual std::optional<double> live_price() = 0;
    // The newest n one-minute bars, oldest first, or none.
    virtual std::optional<std::vector<Candle>> candles(int n) = 0;
};

using Loader = std::function<std::shared_ptr<Feed>()>;

// Installs (or with an empty loader removes) the loader; the next load() calls it again.
void set_loader(Loader loader);
// The feed: loaded on first success and kept. Throws BrokerError when none is installed or the
// loader fails.
std::shared_ptr<Feed> load();
std::optional<double> live_price();
std::optional<std::vector<Candle>> candles(int n);

// Reads the CSV bars of a file. Throws BrokerError (unreadable, a row without six numbers).
std::vector<Candle> read_candle_file(const std::filesystem::path& file);
// A Feed over such a file: the price is the newest close, the candles its last n rows.
std::shared_ptr<Feed> file_feed(std::filesystem::path file);
// When TARSEL_BROKER_FILE is set (non-empty), installs a loader of file_feed over it. True then.
bool install_from_env(const common::Env& env);

}  // namespace broker_feed
