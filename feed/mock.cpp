// The mock feed: a deterministic slow wave of prices with a 20-level book around each, handed
// to the dispatcher as ordinary quote and book messages.
#include <cmath>

#include "feed/bridge_feed.h"

namespace bridge_feed {

namespace {

constexpr double kStart = 30550.0;
constexpr double kStep = 0.25;
constexpr int kLevels = 20;

double round_half_even(double x) { return std::nearbyint(x); }

common::JsonValue level(double price, double size, common::JsonAllocator& a) {
    common::JsonValue pair(rapidjson::kArrayType);
    pair.PushBack(common::JsonValue(price), a);
    pair.PushBack(common::JsonValue(static_cast<std::int64_t>(size)), a);
    return pair;
}

}  // namespace

void Client::_mock() {
    try {
        double p = kStart;
        std::int64_t i = 0;
        while (!stopping_.load()) {
            ++i;
            const double d = 1.5 * std::sin(static_cast<double>(i) / 20.0) +
                             (0.5 - static_cast<double>((7 * i) % 11) / 10.0);
            p += d;
            const double m = round_half_even(p / kStep) * kStep;

            common::JsonDocument quote;
            auto& qa = quote.GetAllocator();
            quote.SetObject();
            quote.AddMember("type", "quote", qa);
            quote.AddMember("price", m, qa);

            common::JsonDocument book;
            auto& ba = book.GetAllocator();
            book.SetObject();
            common::JsonValue bids(rapidjson::kArrayType), asks(rapidjson::kArrayType);
            for (int k = 0; k < kLevels; ++k) {
                const double b = 30.0 + 200.0 * std::exp(-static_cast<double>((k - 6) * (k - 6)) / 8.0);
                const double bid_size = round_half_even(b * (0.6 + static_cast<double>((i + k) % 5) / 5.0));
                const double ask_size = round_half_even(b * (0.6 + static_cast<double>((i + k + 2) % 5) / 5.0));
                bids.PushBack(level(m - (k + 1) * kStep, bid_size, ba), ba);
                asks.PushBack(level(m + (k + 1) * kStep, ask_size, ba), ba);
            }
            book.AddMember("type", "dom", ba);
            // A whole book each pass: as the mid moves, levels of earlier passes must not stay
            // behind and lock or cross the inside.
            book.AddMember("snap", true, ba);
            book.AddMember("bids", bids, ba);
            book.AddMember("asks", asks, ba);

            _apply(quote);
            _apply(book);
            {
                std::lock_guard<std::mutex> g(_lock);
                _state.connected = true;
            }
            wait(MOCK_PAUSE_S);
        }
    } catch (...) {
        // a failed pass ends the feed; the state stays as the last pass left it
    }
}

}  // namespace bridge_feed
