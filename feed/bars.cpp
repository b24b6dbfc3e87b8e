// One-minute bar histories (double-buffered: a history is published whole by "bars_end") and
// the probe log.
#include <cmath>
#include <cstdio>

#include "common/file_open.h"
#include "feed/bridge_feed.h"
#include "feed/wire.h"

namespace bridge_feed {

namespace {

using common::JsonValue;


}  // namespace

// Buffers one row under the caller's _lock. Readers see none of it until apply_bars_end, so a
// history still arriving never mixes with the published one.
void Client::apply_bar(const JsonValue& msg) {
    auto get = [&](const char* key) { return common::member(msg, key); };
    BarRow row{};
    row.o = wire::num_required(get("o"), "o");
    row.h = wire::num_required(get("h"), "h");
    row.l = wire::num_required(get("l"), "l");
    row.c = wire::num_required(get("c"), "c");
    row.v = wire::num_or_zero(get("v"), "v");
    // One split field is enough to take both from the message. With neither, the bar's direction
    // gives the whole volume to one side: open 10, close 10, volume 500 becomes bv 500 and sv 0.
    if (get("bv") != nullptr || get("sv") != nullptr) {
        row.bv = wire::num_or_zero(get("bv"), "bv");
        row.sv = wire::num_or_zero(get("sv"), "sv");
    } else if (row.c >= row.o) {
        row.bv = row.v;
        row.sv = 0.0;
    } else {
        row.bv = 0.0;
        row.sv = row.v;
    }
    row.t = wire::num_or_zero(get("t"), "t");
    const Band& band = settings_.band;
    if (!band.price_ok(row.o) || !band.price_ok(row.h) || !band.price_ok(row.l) || !band.price_ok(row.c)) return;
    // A volume or a time that is not finite, or beyond any plausible magnitude, is never stored either.
    if (!wire::within(row.v, wire::MAX_SIZE) || !wire::within(row.bv, wire::MAX_SIZE) ||
        !wire::within(row.sv, wire::MAX_SIZE) || !wire::within(row.t, wire::MAX_EPOCH))
        return;
    auto& buf = _state.bars_buf;
    if (buf.size() >= BARS_BUF_CAP) buf.erase(buf.begin());
    buf.push_back(row);
}

void Client::apply_bars_end() {
    // An end with no buffered rows publishes an empty history.
    _state.bars = std::move(_state.bars_buf);
    // A moved-from vector has unspecified content, so the next history starts from a fresh one.
    _state.bars_buf = std::vector<BarRow>{};
}

std::optional<std::string> Client::apply_probe(const JsonValue& msg) {
    try {
        ProbeTriple cur;
        auto& a = cur.values.GetAllocator();
        cur.values.SetArray();
        for (const char* key : {"symbols", "options", "es"}) {
            const JsonValue* v = common::member(msg, key);
            // An absent key becomes null and so compares equal to an explicit null. The copies use
            // cur's own allocator, because _probe_last keeps them after the message is gone.
            cur.values.PushBack(v ? JsonValue(*v, a) : JsonValue(), a);
        }
        // Only these three values decide what is a repeat; a change elsewhere in the message logs
        // nothing.
        if (_state._probe_last && _state._probe_last->values == cur.values) return std::nullopt;
        _state._probe_last = std::move(cur);
        return common::local_stamp(clock_->now()) + " " + common::to_json(msg) + "\n";
    } catch (...) {
        return std::nullopt;
    }
}

void Client::write_probe_line(const std::string& line) {
    try {
        std::lock_guard<std::mutex> g(probe_mutex_);
        const std::filesystem::path path = probe_path();
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // A size that cannot be read, as before the first write, skips the rotation. The rename
        // replaces any earlier .1 file, and if it fails the line is still appended.
        if (!ec && size + line.size() > PROBE_LOG_CAP) {
            // The newest probes are kept: the full log becomes the one older generation.
            std::filesystem::rename(path, std::filesystem::path(path) += ".1", ec);
        }
        if (std::FILE* f = common::open_file(path, common::OpenMode::append)) {
            (void)std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    } catch (...) {
        // an unwritable log is not retried for the same probe
    }
}

std::vector<OhlcvBar> Client::bars() {
    start();
    std::lock_guard<std::mutex> g(_lock);
    std::vector<OhlcvBar> out;
    out.reserve(_state.bars.size());
    for (const auto& r : _state.bars) out.push_back(OhlcvBar{r.o, r.h, r.l, r.c, r.v});
    return out;
}

std::vector<TimedBar> Client::bars_t() {
    start();
    std::lock_guard<std::mutex> g(_lock);
    std::vector<TimedBar> out;
    // The last row's time speaks for the whole history: at 0 nothing is returned, even if earlier
    // rows have times.
    if (_state.bars.empty() || _state.bars.back().t == 0.0) return out;
    out.reserve(_state.bars.size());
    for (const auto& r : _state.bars) out.push_back(TimedBar{r.t, r.o, r.h, r.l, r.c, r.v});
    return out;
}

}  // namespace bridge_feed
