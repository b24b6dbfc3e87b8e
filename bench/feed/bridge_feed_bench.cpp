// Speed of the bridge client's hot paths: a dense book snapshot through parse and apply, the
// readout of a dense book, and a recorded mix of stream messages through parse and apply.
// Goals: snapshot under 300 us, dom() under 50 us, the mix at 500,000 messages/s or more; at the
// book cap (BOOK_SIDE_CAP levels a side) dom() and live_price() stay within a few milliseconds.
// A chain store at its cap takes a new contract in under 1 us, as an empty one does.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "feed/bridge_feed.h"

namespace {

using bridge_feed::Client;

std::unique_ptr<Client> make_client() {
    bridge_feed::Seams seams;
    seams.spawn = [](bridge_feed::ThreadTask) {};  // no readers: the benchmark feeds the lines
    return std::make_unique<Client>(bridge_feed::Settings{}, std::move(seams));
}

// 750 bids and 750 asks on a 0.25 grid around 21000, as the bridge writes them.
std::string snapshot_line(int levels_per_side, double mid) {
    std::string bids, asks;
    for (int k = 1; k <= levels_per_side; ++k) {
        bids += fmt::format("{}[{},{}]", k > 1 ? "," : "", mid - k * 0.25, 1 + k % 37);
        asks += fmt::format("{}[{},{}]", k > 1 ? "," : "", mid + k * 0.25, 1 + k % 41);
    }
    return fmt::format(R"({{"type":"dom","snap":true,"t":1700000000.25,"bids":[{}],"asks":[{}]}})", bids, asks);
}

void BM_SnapshotParseApply1500(benchmark::State& state) {
    auto client = make_client();
    client->_apply_line(R"({"type":"quote","price":21000.0,"vol":1})");
    const std::string line = snapshot_line(750, 21000.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(client->_apply_line(line));
    }
    if (client->book_depth() != 1500) state.SkipWithError("snapshot not accepted");
}
BENCHMARK(BM_SnapshotParseApply1500)->Unit(benchmark::kMicrosecond);

void BM_Dom1500(benchmark::State& state) {
    auto client = make_client();
    client->_apply_line(R"({"type":"quote","price":21000.0,"vol":1})");
    client->_apply_line(snapshot_line(750, 21000.0));
    client->consume(20999.0, 21000.0);
    for (auto _ : state) {
        auto ladder = client->dom();
        benchmark::DoNotOptimize(ladder);
    }
}
BENCHMARK(BM_Dom1500)->Unit(benchmark::kMicrosecond);

// A book filled to the cap on both sides by incremental updates, as a snapshot-less stream does.
void fill_to_cap(Client& client, double mid) {
    constexpr std::size_t per_line = 500;
    for (std::size_t start = 0; start < bridge_feed::BOOK_SIDE_CAP; start += per_line) {
        std::string bids, asks;
        for (std::size_t k = start; k < start + per_line; ++k) {
            const double off = 0.25 * static_cast<double>(k + 1);
            bids += fmt::format("{}[{},{}]", k > start ? "," : "", mid - off, 1 + k % 37);
            asks += fmt::format("{}[{},{}]", k > start ? "," : "", mid + off, 1 + k % 41);
        }
        client._apply_line(fmt::format(R"({{"type":"dom","bids":[{}],"asks":[{}]}})", bids, asks));
    }
}

void BM_DomAtBookCap(benchmark::State& state) {
    auto client = make_client();
    client->_apply_line(R"({"type":"quote","price":21000.0,"vol":1})");
    fill_to_cap(*client, 21000.0);
    for (auto _ : state) {
        auto ladder = client->dom();
        benchmark::DoNotOptimize(ladder);
    }
}
BENCHMARK(BM_DomAtBookCap)->Unit(benchmark::kMicrosecond);

// Without a last price, live_price() walks both capped sides under the lock.
void BM_LivePriceAtBookCap(benchmark::State& state) {
    auto client = make_client();
    fill_to_cap(*client, 21000.0);
    for (auto _ : state) benchmark::DoNotOptimize(client->live_price());
    if (!client->live_price()) state.SkipWithError("no mid price");
}
BENCHMARK(BM_LivePriceAtBookCap)->Unit(benchmark::kMicrosecond);

// A stretch of a busy session: quotes with and without size, incremental book updates, option
// quotes and prints, cross-asset and ES samples.
std::vector<std::string> recorded_mix() {
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        const double px = 21000.0 + (i % 64) * 0.25;
        lines.push_back(fmt::format(R"({{"type":"quote","price":{},"vol":{},"t":1700000000.{}}})", px, 1 + i % 5, i % 10));
        lines.push_back(fmt::format(R"({{"type":"dom","bids":[[{},{}],[{},{}]],"asks":[[{},{}]],"t":1700000000.5}})",
                                    px - 0.25, 10 + i % 30, px - 0.5, i % 4, px + 0.25, 12 + i % 25));
        lines.push_back(fmt::format(R"({{"type":"dom","bids":[[{},{}]],"asks":[[{},{}],[{},0]]}})", px - 1.0,
                                    5 + i % 9, px + 0.5, 7, px + 1.0));
        if (i % 2 == 0) lines.push_back(fmt::format(R"({{"type":"quote","price":{}}})", px));
        if (i % 3 == 0) {
            lines.push_back(fmt::format(
                R"({{"type":"opt","exp":"2025-01-17","k":{},"cp":"{}","bid":{},"ask":{},"oi":{},"u":{}}})",
                20500 + 25 * (i % 40), i % 2 ? "C" : "P", 10.5 + i % 7, 11.25 + i % 7, 100 + i, px));
        }
        if (i % 5 == 0) {
            lines.push_back(fmt::format(
                R"({{"type":"opttrade","exp":"2025-01-17","k":{},"cp":"C","px":{},"sz":{},"bid":10.5,"ask":11.25}})",
                20500 + 25 * (i % 40), 10.75 + i % 3, 1 + i % 4));
        }
        if (i % 10 == 0) {
            lines.push_back(fmt::format(R"({{"type":"x","s":"ES","px":{},"t":{}}})", 5000 + i % 9, 1700000000 + i));
            lines.push_back(fmt::format(R"({{"type":"es","price":{}}})", 5000 + (i % 9) * 0.25));
        }
    }
    return lines;
}

void BM_MessageMix(benchmark::State& state) {
    auto client = make_client();
    const auto lines = recorded_mix();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(client->_apply_line(lines[i]));
        if (++i == lines.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MessageMix);

// A new contract into a full store (each one evicts the stalest), then a new quote of a stored one.
void BM_ChainPutNewContractAtCap(benchmark::State& state) {
    const std::size_t fill = bridge_feed::CHAIN_CAP;
    bridge_feed::ChainStore store;
    const auto key = [](std::size_t i) {
        return bridge_feed::OptionKey{"2025-01-17", 1000.0 + 0.25 * static_cast<double>(i), i % 2 ? "C" : "P"};
    };
    std::size_t i = 0;
    for (; i < fill; ++i) store.put(key(i), bridge_feed::ChainEntry{1.0, 1.5, 10.0, static_cast<double>(i)});
    for (auto _ : state) {
        store.put(key(i), bridge_feed::ChainEntry{1.0, 1.5, 10.0, static_cast<double>(i)});
        ++i;
    }
    if (store.size() > bridge_feed::CHAIN_CAP) state.SkipWithError("store beyond its cap");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ChainPutNewContractAtCap);

void BM_ChainPutQuoteAtCap(benchmark::State& state) {
    bridge_feed::ChainStore store;
    std::vector<bridge_feed::OptionKey> keys;
    for (std::size_t i = 0; i < bridge_feed::CHAIN_CAP; ++i) {
        keys.push_back({"2025-01-17", 1000.0 + 0.25 * static_cast<double>(i), i % 2 ? "C" : "P"});
        store.put(keys.back(), bridge_feed::ChainEntry{1.0, 1.5, 10.0, static_cast<double>(i)});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        store.put(keys[(i * 7919) % keys.size()], bridge_feed::ChainEntry{1.0, 1.5, 10.0, static_cast<double>(i)});
        ++i;
    }
}
BENCHMARK(BM_ChainPutQuoteAtCap);

}  // namespace
