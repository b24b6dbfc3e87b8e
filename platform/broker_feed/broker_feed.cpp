#include "platform/broker_feed/broker_feed.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "common/csv.h"
#include "common/format.h"

namespace broker_feed {
namespace {

std::mutex& mu() {
    static std::mutex m;
    return m;
}
Loader& loader_slot() {
    static Loader l;
    return l;
}
std::shared_ptr<Feed>& loaded_slot() {
    static std::shared_ptr<Feed> f;
    return f;
}

// A bound on the stand-in's input: a month and more of minutes.
constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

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
        return rows.back()[4];
    }
    std::optional<std::vector<Candle>> candles(int n) override {
        auto rows = read_candle_file(file_);
        if (rows.empty()) return std::nullopt;
        if (n >= 0 && rows.size() > static_cast<std::size_t>(n))
            rows.erase(rows.begin(), rows.end() - n);
        return rows;
    }

private:
    std::filesystem::path file_;
};

}  // namespace

void set_loader(Loader loader) {
    std::lock_guard<std::mutex> g(mu());
    loader_slot() = std::move(loader);
    loaded_slot().reset();
}

std::shared_ptr<Feed> load() {
    std::lock_guard<std::mutex> g(mu());
    if (loaded_slot()) return loaded_slot();
    if (!loader_slot()) throw BrokerError("broker_feed: no broker feed installed");
    std::shared_ptr<Feed> f;
    try {
        f = loader_slot()();
    } catch (const std::exception& e) {
        throw BrokerError(std::string("broker_feed: ") + e.what());
    }
    if (!f) throw BrokerError("broker_feed: the loader gave no feed");
    loaded_slot() = f;
    return f;
}

std::optional<double> live_price() { return load()->live_price(); }
std::optional<std::vector<Candle>> candles(int n) { return load()->candles(n); }

std::vector<Candle> read_candle_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BrokerError("broker_feed: cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.size() > MAX_FILE_BYTES) throw BrokerError("broker_feed: " + file.string() + " is too large");
    std::vector<Candle> out;
    const auto rows = common::parse_csv(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.empty() || (r.size() == 1 && common::trim(r[0]).empty())) continue;
        Candle c{};
        bool ok = r.size() == 6;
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

std::shared_ptr<Feed> file_feed(std::filesystem::path file) {
    return std::make_shared<FileFeed>(std::move(file));
}

bool install_from_env(const common::Env& env) {
    const auto f = env.get("TARSEL_BROKER_FILE");
    if (!f || f->empty()) return false;
    std::filesystem::path p(*f);
    set_loader([p] { return file_feed(p); });
    return true;
}

}  // namespace broker_feed
