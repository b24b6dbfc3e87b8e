// The scorecard's odds per level kind, from a cache of level_stats.json.
#include <cctype>
#include <cmath>

#include "common/json_cache.h"
#include "engines/touch_odds/touch_odds.h"

namespace touch_odds {

namespace {

// A JSON number that is finite; anything else (a text, a bool, null, NaN) reads as missing.
std::optional<double> number_of(const common::JsonValue& obj, std::string_view key) {
    const common::JsonValue* v = common::member(obj, key);
    if (!v || !v->IsNumber()) return std::nullopt;
    const double d = v->GetDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// reject + brk of a cell; a missing or non-numeric count is 0.
double decided(const common::JsonValue& cell) {
    return number_of(cell, "reject").value_or(0.0) + number_of(cell, "brk").value_or(0.0);
}

std::int64_t as_count(double n) {
    constexpr double cap = 9.0e15;  // beyond any real count; keeps the conversion defined
    return static_cast<std::int64_t>(std::fmax(-cap, std::fmin(cap, n)));
}

// The regime cell of an entry, or nullptr when by_regime or the cell is not an object.
const common::JsonValue* regime_cell(const common::JsonValue& entry, std::string_view regime) {
    const common::JsonValue* by = common::member(entry, "by_regime");
    if (!by || !by->IsObject()) return nullptr;
    const common::JsonValue* cell = common::member(*by, regime);
    return cell && cell->IsObject() ? cell : nullptr;
}

// "POSITIVE", "NEGATIVE" or "" from any spelling that begins with pos or neg.
std::string_view normal_regime(const std::optional<std::string>& regime) {
    if (!regime || regime->size() < 3) return {};
    std::string head = regime->substr(0, 3);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "POS") return "POSITIVE";
    if (head == "NEG") return "NEGATIVE";
    return {};
}

// The truth of a stored flag as the scorecard's readers take it: false for null, false, 0 and
// empty texts, lists and objects.
bool truth(const common::JsonValue* v) { return v && common::json_truthy(*v); }

// Completes odds with the cell's recent-weighted reading when it has one.
void _shr(LevelOdds& o, const common::JsonValue* cell) {
    if (!cell) return;
    const auto shrunk = number_of(*cell, "shrunk_pct");
    if (!shrunk) return;
    o.shrunk = shrunk;
    o.ci90.reset();
    if (const common::JsonValue* ci = common::member(*cell, "ci90");
        ci && ci->IsArray() && ci->Size() == 2 && (*ci)[0].IsNumber() && (*ci)[1].IsNumber()) {
        o.ci90 = std::array<double, 2>{(*ci)[0].GetDouble(), (*ci)[1].GetDouble()};
    }
    o.no_read = truth(common::member(*cell, "no_read"));
}

}  // namespace

OddsCache::OddsCache(Settings s, const common::Clock& clock) : s_(std::move(s)), clock_(&clock) {
    STATS.d.SetObject();
}

const common::JsonValue& OddsCache::_stats() {
    const double now = clock_->now();
    if (now - STATS.t > STATS_REFRESH_S) {
        STATS.t = now;  // set first: a missing or broken file waits a full interval
        STATS.refused.clear();
        try {
            STATS.d = common::read_json_file(s_.STATS_JSON, common::JSON_FILE_CAP);
            if (!STATS.d.IsObject()) {
                STATS.d.SetObject();
                STATS.refused = common::unreadable_text(s_.STATS_JSON, std::string_view("not an object"));
            }
        } catch (const std::exception& e) {
            // A file that is there but cannot be used is told, never taken for a missing one.
            STATS.d.SetObject();
            STATS.refused = common::unreadable_text(s_.STATS_JSON, e);
        }
    }
    return STATS.d;
}

std::optional<LevelOdds> OddsCache::odds_for(std::string_view level_key, const std::optional<std::string>& regime) {
    const common::JsonValue& doc = _stats();
    const common::JsonValue* entry = common::member(doc, level_key);
    if (!entry || !entry->IsObject()) return std::nullopt;

    const std::string_view reg = normal_regime(regime);
    if (!reg.empty()) {
        const common::JsonValue* cell = regime_cell(*entry, reg);
        const double n = cell ? decided(*cell) : 0.0;
        if (n >= static_cast<double>(s_.MIN_CELL_N)) {
            LevelOdds o;
            o.pct = number_of(*cell, "reject_pct");
            o.n = as_count(n);
            o.cell = std::string(reg.substr(0, 3));
            _shr(o, cell);
            return o;
        }
    }
    const double n = decided(*entry);
    if (!(n > 0.0)) return std::nullopt;
    LevelOdds o;
    o.pct = number_of(*entry, "reject_pct");
    o.n = as_count(n);
    o.cell = "ALL";
    o.grey = n < static_cast<double>(s_.MIN_CELL_N);
    _shr(o, entry);
    return o;
}

OddsCache& odds() {
    // Never destroyed: desk 2's worker may still look up odds while the process exits.
    static OddsCache* cache = new OddsCache();
    return *cache;
}

std::optional<LevelOdds> odds_for(std::string_view level_key, const std::optional<std::string>& regime) {
    return odds().odds_for(level_key, regime);
}

}  // namespace touch_odds
