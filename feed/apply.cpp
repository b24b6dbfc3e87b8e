// The dispatcher and its price-carrying branches: quotes (with the print tape and the price
// hook), cross-asset samples and ES samples.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "feed/bridge_feed.h"
#include "feed/wire.h"

namespace bridge_feed {

namespace {

using common::JsonValue;

const JsonValue* field(const JsonValue& msg, const char* key) { return common::member(msg, key); }

// A price that gates its branch: "empty" values and zero are unusable; so are non-finite numbers and
// those outside the market's band, which also mark the message as refused. Text that is not a
// number fails the message.
std::optional<double> usable_price(const JsonValue& msg, const Band& band, bool& refused) {
    const double px = wire::num_or_zero(field(msg, "price"), "price");
    if (px == 0.0) return std::nullopt;
    if (!band.price_ok(px)) {
        refused = true;
        return std::nullopt;
    }
    return px;
}

}  // namespace

void Client::_apply(const JsonValue& msg) {
    if (!msg.IsObject()) throw FieldError("message is not an object");
    std::optional<std::string> probe_line;
    {
        std::lock_guard<std::mutex> g(_lock);
        dispatch(msg, probe_line);
    }
    // The probe log is written after the lock is released, so a slow disk never holds it.
    if (probe_line) write_probe_line(*probe_line);
}

void Client::dispatch(const JsonValue& msg, std::optional<std::string>& probe_line) {
    if (!msg.IsObject()) throw FieldError("message is not an object");
    {
        const JsonValue* type = field(msg, "type");
        if (type == nullptr || !type->IsString()) return;
        const std::string_view t(type->GetString(), type->GetStringLength());
        if (t == "quote") {
            bool refused = false;
            if (auto px = usable_price(msg, settings_.band, refused)) apply_quote(msg, *px);
            if (refused) note_refused();
        } else if (t == "x") {
            apply_cross(msg);
        } else if (t == "es") {
            bool refused = false;
            if (auto px = usable_price(msg, settings_.es_band, refused)) apply_es(*px);
        } else if (t == "dom") {
            try {
                apply_dom(msg);
            } catch (const FieldError&) {
                note_refused();
                throw;
            }
        } else if (t == "bar") {
            apply_bar(msg);
        } else if (t == "bars_end") {
            apply_bars_end();
        } else if (t == "probe") {
            probe_line = apply_probe(msg);
        } else if (t == "opt") {
            apply_opt(msg);
        } else if (t == "opttrade") {
            apply_opttrade(msg);
        }
    }
}

bool Client::_apply_line(std::string_view line) {
    try {
        _apply(wire::line_parser().parse(line));
        return true;
    } catch (...) {
        return false;  // the line is dropped alone
    }
}

std::size_t Client::apply_chunk(wire::LineCutter& cutter, const char* data, std::size_t n) {
    common::JsonLineParser& parser = wire::line_parser();
    std::size_t applied = 0;
    std::vector<std::string> probe_lines;
    cutter.feed(data, n, [&](std::string_view line) {
        try {
            // Parsed before the lock is taken, and the lock held for this line alone, so a
            // receive of many lines never keeps the other threads out.
            const JsonValue& msg = parser.parse(line);
            std::optional<std::string> probe_line;
            {
                std::lock_guard<std::mutex> g(_lock);
                dispatch(msg, probe_line);
            }
            ++applied;
            if (probe_line) probe_lines.push_back(std::move(*probe_line));
        } catch (...) {
            // the line is dropped alone
        }
    });
    for (const std::string& p : probe_lines) write_probe_line(p);
    return applied;
}

void Client::apply_quote(const JsonValue& msg, double price) {
    const double now = clock_->now();
    _state.price = price;
    _state.feed_t = now;
    double size = wire::num_or_zero(field(msg, "vol"), "vol");
    if (!(size >= 0.0) || !settings_.band.size_ok(size)) size = 0.0;
    if (size > 0) _tape_add(price, size);

    const auto hook = PRICE_CB.load();
    if (hook && *hook) {
        hook_thread_.store(std::this_thread::get_id());
        try {
            (*hook)(price, now);
        } catch (...) {
            // a failing hook never undoes the quote
        }
        hook_thread_.store(std::thread::id{});
    }
}

void Client::note_refused() {
    _state.refused_t = clock_->now();
    ++_state.refused_n;
}

void Client::_tape_add(double price, double vol) {
    const double now = clock_->now();
    auto& tape = _state._tape;
    int side = _state._tape_side.value_or(+1);
    if (_state._tape_lastp) {
        if (price > *_state._tape_lastp) side = +1;
        else if (price < *_state._tape_lastp) side = -1;
    }
    _state._tape_lastp = price;
    _state._tape_side = side;
    tape.push_back(PrintTuple{now, price, vol, side});
    const double cut = now - TAPE_KEEP_S;
    while (!tape.empty() && tape.front().t < cut) tape.pop_front();
    while (tape.size() > TAPE_CAP) tape.pop_front();
}

void Client::apply_cross(const JsonValue& msg) {
    try {
        const JsonValue* s = field(msg, "s");
        if (s == nullptr || !s->IsString() || s->GetStringLength() == 0) return;
        if (s->GetStringLength() > MAX_ROOT_BYTES) {
            ++_state.long_text_n;  // no symbol is that long
            return;
        }
        double px = wire::num_or_zero(field(msg, "px"), "px");
        if (!wire::within(px, wire::MAX_PRICE)) px = 0.0;
        if (!(px >= wire::MIN_PRICE)) return;
        std::string root(s->GetString(), s->GetStringLength());
        auto it = _state.cross.find(root);
        if (it == _state.cross.end()) {
            if (_state.cross.size() >= CROSS_ROOTS_CAP) {
                // A new root makes room by dropping the one whose newest sample is the oldest.
                auto stalest = std::min_element(_state.cross.begin(), _state.cross.end(), [](const auto& a, const auto& b) {
                    const double ta = a.second.empty() ? -HUGE_VAL : a.second.back().t;
                    const double tb = b.second.empty() ? -HUGE_VAL : b.second.back().t;
                    return ta < tb;
                });
                _state.cross.erase(stalest);
            }
            it = _state.cross.emplace(std::move(root), std::deque<CrossSample>{}).first;
        }
        auto& queue = it->second;
        double t = wire::num_or_zero(field(msg, "t"), "t");
        if (t == 0.0 || !wire::within(t, wire::MAX_EPOCH)) t = clock_->now();
        if (queue.empty() || t - queue.back().t >= 1.0) {
            queue.push_back(CrossSample{t, px});
            if (queue.size() > CROSS_CAP) queue.pop_front();
        } else {
            queue.back().px = px;  // one sample per second: it keeps its time, takes the new price
        }
    } catch (...) {
        // an unusable sample is ignored without a report
    }
}

void Client::apply_es(double price) {
    const double now = clock_->now();
    _state.es_px = price;
    auto& hist = _state._es_hist;
    hist.push_back(EsSample{now, price});
    const double cut = now - ES_HIST_KEEP_S;
    while (!hist.empty() && hist.front().t < cut) hist.pop_front();
    while (hist.size() > ES_HIST_CAP) hist.pop_front();
}

}  // namespace bridge_feed
