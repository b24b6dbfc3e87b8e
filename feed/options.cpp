// Option quotes and prints: the primary port's chain store, print tape and session volume,
// the secondary ports' stores and shared tape, and the chain snapshots.
#include <cmath>

#include "feed/bridge_feed.h"
#include "feed/wire.h"

namespace bridge_feed {

namespace {

using common::JsonValue;

const JsonValue* field(const JsonValue& msg, const char* key) { return common::member(msg, key); }

// An optional number that is "empty" (absent, null, false, 0, "") reads as nullopt.
std::optional<const JsonValue*> present(const JsonValue& msg, const char* key) {
    const JsonValue* v = field(msg, key);
    if (!wire::truthy(v)) return std::nullopt;
    return v;
}

// The contract's key texts: an expiry or a right longer than any can be refuses the message.
std::string exp_text(const JsonValue& msg) { return wire::key_text(field(msg, "exp"), "exp", MAX_EXP_BYTES); }
std::string cp_text(const JsonValue& msg) { return wire::key_text(field(msg, "cp"), "cp", MAX_CP_BYTES); }

// A premium-like member ("empty" reads as 0); non-finite, negative or beyond the band drops the message.
double premium(const JsonValue& msg, const char* key, const Band& band) {
    const double x = wire::num_or_zero(field(msg, key), key);
    if (!band.premium_ok(x)) throw FieldError(std::string("field '") + key + "': outside the market's band");
    return x;
}
double size_num(const JsonValue& msg, const char* key, const Band& band) {
    const double x = wire::print_size(wire::num_or_zero(field(msg, key), key), key);
    if (!band.opt_size_ok(x)) throw FieldError(std::string("field '") + key + "': outside the market's band");
    return x;
}
double checked_strike(double k, const Band& band) {
    if (!band.strike_ok(k)) throw FieldError("field 'k': outside the market's band");
    return k;
}
double strike(const JsonValue& msg, const Band& band) {
    return checked_strike(wire::num_required(field(msg, "k"), "k"), band);
}
// Secondary ports read an empty strike as 0.0, which no gamma sum counts.
double strike2(const JsonValue& msg, const Band& band) {
    const double k = wire::num_or_zero(field(msg, "k"), "k");
    return k == 0.0 ? k : checked_strike(k, band);
}

// The underlying price of a quote: nullopt when empty; a non-finite value drops the message,
// text that is no number is reported to the caller as nullopt-with-failure (second member).
struct Spot {
    std::optional<double> value;
    bool unreadable = false;
};

Spot read_spot(const JsonValue& msg, const Band& band) {
    Spot s;
    const auto u = present(msg, "u");
    if (!u) return s;
    const auto x = wire::as_number(**u);
    if (!x) {
        s.unreadable = true;
        return s;
    }
    if (*x == 0.0) return s;  // the text "0" is empty too
    if (!band.price_ok(*x)) throw FieldError("field 'u': outside the market's band");
    s.value = *x;
    return s;
}

// A full volume map keeps the contracts traded most recently (newest prints on the tape first),
// down to 7/8 of its cap so that the rebuild runs rarely.
void cap_volume(OptionVolumeMap& vol, const std::deque<OptionPrint>& tape) {
    if (vol.size() <= OPT_VOL_CAP) return;
    const std::size_t keep = OPT_VOL_CAP - OPT_VOL_CAP / 8;
    OptionVolumeMap kept;
    kept.reserve(keep);
    for (auto it = tape.rbegin(); it != tape.rend() && kept.size() < keep; ++it) {
        const OptionKey key{it->exp, it->k, it->cp};
        if (kept.contains(key)) continue;
        if (auto v = vol.find(key); v != vol.end()) kept.emplace(key, v->second);
    }
    vol = std::move(kept);
}

void trim_by_age(std::deque<OptionPrint>& tape, double cut) {
    while (!tape.empty() && tape.front().t < cut) tape.pop_front();
}

ChainSnapshot snapshot_of(const std::vector<std::pair<OptionKey, ChainEntry>>& entries, std::optional<double> spot,
                          double spot_t, double now, double max_age) {
    ChainSnapshot snap;
    for (const auto& [key, e] : entries) {
        if (now - e.t <= max_age && e.ask > 0) {
            snap.rows.push_back(ChainRow{key.exp, key.strike, key.cp, e.bid, e.ask, e.oi});
        }
    }
    if (spot && now - spot_t <= max_age) snap.spot = spot;
    return snap;
}

}  // namespace

void Client::apply_opt(const JsonValue& msg) {
    try {
        const double now = clock_->now();
        const Band& band = settings_.band;
        OptionKey key{exp_text(msg), strike(msg, band), cp_text(msg)};
        ChainEntry entry;
        entry.bid = premium(msg, "bid", band);
        entry.ask = premium(msg, "ask", band);
        const JsonValue* oi = field(msg, "oi");
        if (oi != nullptr && !oi->IsNull() && !(oi->IsString() && oi->GetStringLength() == 0)) {
            entry.oi = wire::bounded(wire::num_or_zero(oi, "oi"), wire::MAX_SIZE, "oi");
        }
        entry.t = now;
        const Spot spot = read_spot(msg, band);
        _state.chain.put(key, entry);
        if (spot.value) {
            _state.chain_spot = *spot.value;
            _state.chain_spot_t = clock_->now();
        }
    } catch (const TextTooLong&) {
        ++_state.long_text_n;
    } catch (...) {
        // a quote that cannot be used is dropped silently
    }
}

void Client::apply_opttrade(const JsonValue& msg) {
    try {
        const double now = clock_->now();
        const Band& band = settings_.band;
        OptionPrint pr{now,
                       exp_text(msg),
                       strike(msg, band),
                       cp_text(msg),
                       premium(msg, "px", band),
                       size_num(msg, "sz", band),
                       premium(msg, "bid", band),
                       premium(msg, "ask", band)};
        const OptionKey key{pr.exp, pr.k, pr.cp};
        const double size = pr.sz;
        auto& tape = _state.opt_tape;
        tape.push_back(std::move(pr));
        trim_by_age(tape, now - OPT_TAPE_KEEP_S);
        while (tape.size() > OPT_TAPE_CAP) tape.pop_front();

        const std::int64_t sess = session_key(now);
        if (!_state.opt_vol_sess || *_state.opt_vol_sess != sess) {
            _state.opt_vol_sess = sess;
            _state.opt_vol = OptionVolumeMap{};
        }
        _state.opt_vol[key] += size;
        cap_volume(_state.opt_vol, tape);
    } catch (const TextTooLong&) {
        ++_state.long_text_n;
    } catch (...) {
        // a print that cannot be used is dropped silently
    }
}

bool Client::_apply_line2(std::int64_t port, std::string_view line) {
    try {
        const JsonValue& doc = wire::line_parser().parse(line);
        if (!doc.IsObject()) return false;
        const JsonValue* type = field(doc, "type");
        if (type == nullptr || !type->IsString()) return false;
        const std::string_view t(type->GetString(), type->GetStringLength());
        // Secondary ports: an empty strike reads as 0.0, and open interest is never absent. Every
        // one carries ES's options, judged by ES's band.
        const Band& band = settings_.es_band;
        if (t == "opt") {
            const double now = clock_->now();
            const OptionKey key{exp_text(doc), strike2(doc, band), cp_text(doc)};
            const ChainEntry entry{premium(doc, "bid", band), premium(doc, "ask", band),
                                   wire::bounded(wire::num_or_zero(field(doc, "oi"), "oi"), wire::MAX_SIZE, "oi"), now};
            const Spot spot = read_spot(doc, band);
            std::lock_guard<std::mutex> g(_lock);
            PortChain& store = _state.chain_at[port];
            store.chain.put(key, entry);
            if (spot.value) {
                store.spot = *spot.value;
                store.spot_t = now;
            }
            return !spot.unreadable;
        }
        if (t == "opttrade" || t == "opttrade2") {
            const double now = clock_->now();
            OptionPrint pr{now, exp_text(doc), strike2(doc, band), cp_text(doc),
                           premium(doc, "px", band), size_num(doc, "sz", band), premium(doc, "bid", band),
                           premium(doc, "ask", band)};
            std::lock_guard<std::mutex> g(_lock);
            auto& tape = _state._opt_tape2;
            tape.push_back(std::move(pr));
            if (tape.size() > OPT_TAPE2_CAP) tape.pop_front();
            trim_by_age(tape, now - OPT_TAPE_KEEP_S);
            return true;
        }
        return false;
    } catch (const TextTooLong&) {
        std::lock_guard<std::mutex> g(_lock);
        ++_state.long_text_n;
        return false;
    } catch (...) {
        return false;  // the line is dropped alone
    }
}

ChainSnapshot Client::chain_state(double max_age) {
    const double now = clock_->now();
    std::vector<std::pair<OptionKey, ChainEntry>> entries;
    std::optional<double> spot;
    double spot_t = 0.0;
    {
        std::lock_guard<std::mutex> g(_lock);
        entries = _state.chain.entries();
        spot = _state.chain_spot;
        spot_t = _state.chain_spot_t.value_or(0.0);
    }
    return snapshot_of(entries, spot, spot_t, now, max_age);
}

ChainSnapshot Client::_chain_from(std::int64_t port, double max_age) {
    start();
    const double now = clock_->now();
    std::vector<std::pair<OptionKey, ChainEntry>> entries;
    std::optional<double> spot;
    double spot_t = 0.0;
    {
        std::lock_guard<std::mutex> g(_lock);
        if (auto it = _state.chain_at.find(port); it != _state.chain_at.end()) {
            entries = it->second.chain.entries();
            spot = it->second.spot;
            spot_t = it->second.spot_t.value_or(0.0);
        }
    }
    return snapshot_of(entries, spot, spot_t, now, max_age);
}

ChainSnapshot Client::chain2_state(std::optional<std::int64_t> port, double max_age) {
    if (port) return _chain_from(*port, max_age);
    ChainSnapshot es = _chain_from(8780, max_age);
    if (!es.rows.empty()) return es;
    return _chain_from(8771, max_age);
}

}  // namespace bridge_feed
