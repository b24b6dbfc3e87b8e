/*
 * Keeps one process-wide slot for the feed loader and answers price and bar queries through the
 * feed it yields. The free query functions go through load(), so they throw BrokerError when no
 * feed can be had, while an empty optional comes from the feed itself. The CSV feed holds only a
 * path: each query parses the file again, so an edit shows on the next call and a bad row makes
 * that query throw.
 */
#include "platform/broker_feed/broker_feed.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "common/csv.h"
#include "common/format.h"
#include "common/json.h"
#include "common/module_slot.h"

namespace broker_feed {
namespace {

common::Slot<Feed, BrokerError>& slot() {
    static common::Slot<Feed, BrokerError> s("broker_feed", "no broker feed installed");
    return s;
}

// A bound on the stand-in's input: a month and more of minutes.
constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

// The whole trimmed field must be one finite number: "12.5" passes, while "12.5x", an empty field
// and "nan" give none.
std::optional<double> to_number(std::string_view s) {
    s = common::trim(s);
    double v = 0.0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

class FileFeed final : public Feed {
public:
    explicit FileFeed(std::filesystem::path f) : file_(std::move(f)) {}
    std::optional<double> live_price() override {
        const auto rows = read_candle_file(file_);
        if (rows.empty()) return std::nullopt;
        // Rows run oldest first, so the last one is the newest bar; index 4 is its close.
        return rows.back()[4];
    }
    std::optional<std::vector<Candle>> candles(int n) override {
        auto rows = read_candle_file(file_);
        if (rows.empty()) return std::nullopt;
        // With 5 rows and n = 2 the first 3 are erased. A negative n keeps the full list, and n =
        // 0 gives an empty list rather than none.
        if (n >= 0 && rows.size() > static_cast<std::size_t>(n))
            rows.erase(rows.begin(), rows.end() - n);
        return rows;
    }

private:
    std::filesystem::path file_;
};

}  // namespace

void set_loader(Loader loader) { slot().set(std::move(loader)); }

std::shared_ptr<Feed> load() { return slot().load(); }

std::optional<double> live_price() { return load()->live_price(); }
std::optional<std::vector<Candle>> candles(int n) { return load()->candles(n); }

std::vector<Candle> read_candle_file(const std::filesystem::path& file) {
    std::string text;
    try {
        text = common::read_file_text(file, MAX_FILE_BYTES);
    } catch (const common::FileTooLarge&) {
        throw BrokerError("broker_feed: " + file.string() + " is too large");
    } catch (const std::exception&) {
        throw BrokerError("broker_feed: cannot read " + file.string());
    }
    std::vector<Candle> out;
    const auto rows = common::parse_csv(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.empty() || (r.size() == 1 && common::trim(r[0]).empty())) continue;
        Candle c{};
        bool ok = r.size() == 6;
        // The first bad field clears ok and ends the loop; the half-filled candle is then never
        // pushed.
        for (std::size_t k = 0; ok && k < 6; ++k) {
            const auto v = to_number(r[k]);
            if (!v) ok = false;
            else c[k] = *v;
        }
        if (!ok) {
            if (i == 0) continue;  // a header line
            throw BrokerError("broker_feed: " + file.string() + " line " + std::to_string(i + 1) +
                              " is not six numbers");
        }
        out.push_back(c);
    }
    return out;
}

// Only stores the path, so a missing or malformed file shows up at the first query, not here.
std::shared_ptr<Feed> file_feed(std::filesystem::path file) {
    return std::make_shared<FileFeed>(std::move(file));
}

bool install_from_env(const common::Env& env) {
    return slot().install_from_env(env, "TARSEL_BROKER_FILE", [](const std::filesystem::path& p) { return file_feed(p); });
}

}  // namespace broker_feed
