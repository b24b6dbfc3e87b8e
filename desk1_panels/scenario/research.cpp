// The research row: how far the simulator's forward experiments have got towards their sample
// goals, and the rolling capture of the paper trades.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv.h"
#include "common/file_open.h"
#include "common/format.h"
#include "common/json.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "registry/data_files.h"

namespace tarsel_panels {

namespace {

constexpr double RESEARCH_TTL_S = 60.0;
constexpr std::size_t CAPTURE_WINDOW = 20;

// Text that is not UTF-8 makes the whole computation fail.
struct Undecodable : std::runtime_error {
    Undecodable() : std::runtime_error("text is not UTF-8") {}
};

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII 32 bytes at a time.
        if (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0) {
                i += 32;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// The file in pieces of whole lines (about a megabyte each; a longer line is one piece), so a
// ledger of millions of rows is never resident at once. False when it cannot be read.
template <class F>
bool for_each_piece(const std::filesystem::path& path, F&& piece) {
    common::ReadStream in(path);
    if (!in) return false;
    constexpr std::size_t BLOCK = 1u << 20;
    std::string carry, block(BLOCK, '\0');
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(BLOCK));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) return false;
        if (got == 0) break;
        carry.append(block.data(), got);
        const auto lf = carry.rfind('\n');
        if (lf == std::string::npos) continue;
        piece(std::string_view(carry.data(), lf + 1));
        carry.erase(0, lf + 1);
    }
    if (!carry.empty()) piece(std::string_view(carry));
    return true;
}

struct Ledger {
    long long pull = 0;
    std::vector<double> capture;  // the newest CAPTURE_WINDOW
    std::size_t capture_n = 0;    // all of them
};

Ledger read_ledger(const std::filesystem::path& path) {
    Ledger out;
    std::optional<common::CsvRow> header;
    std::size_t pull_c = std::string::npos, cap_c = std::string::npos;
    const bool read = for_each_piece(path, [&](std::string_view text) {
        if (!valid_utf8(text)) throw Undecodable();
        auto rows = common::parse_csv(text);
        std::size_t r = 0;
        if (!header) {
            if (rows.empty()) return;
            header = rows.front();
            auto column = [&](std::string_view name) {
                const auto it = std::find(header->begin(), header->end(), name);
                return it == header->end() ? std::string::npos : static_cast<std::size_t>(it - header->begin());
            };
            pull_c = column("pull_pts");
            cap_c = column("capture");
            r = 1;
        }
        for (; r < rows.size(); ++r) {
            const common::CsvRow& row = rows[r];
            if (pull_c < row.size() && !row[pull_c].empty()) ++out.pull;
            if (cap_c < row.size() && !row[cap_c].empty()) {
                const auto v = common::read_decimal(common::trim(row[cap_c]));
                if (!v) throw std::invalid_argument("capture is not a number");
                out.capture.push_back(*v);
                ++out.capture_n;
                if (out.capture.size() > CAPTURE_WINDOW) out.capture.erase(out.capture.begin());
            }
        }
    });
    if (!read) return Ledger{};  // no ledger yet, or not readable
    return out;
}

// Lines of a text file, LF, CR LF and a lone CR each ending one; a last line without an end
// counts. None when the file cannot be read.
std::optional<long long> count_lines(const std::filesystem::path& path) {
    long long lines = 0;
    char last = '\0';
    const bool read = for_each_piece(path, [&](std::string_view s) {
        if (!valid_utf8(s)) throw Undecodable();
        for (auto at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 1)) ++lines;
        // Pieces end at a line feed, so a CR before one is never split from it.
        for (auto at = s.find('\r'); at != std::string::npos; at = s.find('\r', at + 1))
            if (at + 1 == s.size() || s[at + 1] != '\n') ++lines;
        if (!s.empty()) last = s.back();
    });
    if (!read) return std::nullopt;
    // A lone CR at the very end was counted as a line end above.
    if (last != '\0' && last != '\n' && last != '\r') ++lines;
    return lines;
}

// A tally's closed trades as a whole number; throws on a value that has none.
long long whole_trades(double v) {
    if (!std::isfinite(v) || std::abs(v) >= 9.0e18) throw std::invalid_argument("not a count");
    return static_cast<long long>(std::trunc(v));
}

}  // namespace

std::string _p(long long n, long long goal, const std::string& tag) {
    return tag + " <b style='color:" + (n >= goal ? palette::GRN : palette::TITLE) + "'>" + std::to_string(n) +
           "</b><span style='color:" + palette::DIM + "'>/" + std::to_string(goal) + "</span>";
}

std::string _research_html(const DockContext& cx, ScenarioState& scenario) {
    const double now = cx.seams.clock->now();
    if (scenario._research && now - scenario._research->_t < RESEARCH_TTL_S) return scenario._research->html;
    try {
        const std::filesystem::path dir = dock_dir(cx);
        const Ledger ledger = read_ledger(dir / data_files::SIM_TRADES_CSV);
        long long sv2 = 0;
        if (const auto lines = count_lines(dir / data_files::SWEEP_SHADOW_CSV)) sv2 = std::max(0LL, *lines - 1);

        long long fade = 0, ride = 0;
        // No simulator, or one that cannot come up: the counters not yet taken stay 0.
        try {
            if (const auto& stats = cx.sim_stats) {
                const SimStats s = stats();
                if (auto it = s.find("magnet_fade"); it != s.end()) fade = whole_trades(it->second.trades);
                if (auto it = s.find("magnet_ride"); it != s.end()) ride = whole_trades(it->second.trades);
            }
        } catch (const std::exception&) {
        }

        std::string html = std::string("<br><span style='color:") + palette::TITLE + "'>RESEARCH</span>  " +
                           _p(ledger.pull, 30, "pull") + " \xC2\xB7 " + _p(sv2, 50, "sv2") + " \xC2\xB7 " +
                           _p(fade, 20, "fade") + " \xC2\xB7 " + _p(ride, 20, "ride");
        if (!ledger.capture.empty()) {
            const std::size_t n = ledger.capture.size();
            const std::size_t from = n > CAPTURE_WINDOW ? n - CAPTURE_WINDOW : 0;
            double sum = 0.0;
            for (std::size_t i = from; i < n; ++i) sum += ledger.capture[i];
            const double mean = sum / static_cast<double>(n - from);
            html += " \xC2\xB7 capture <b>" + common::format_fixed(mean, {2, false, false}) +
                    "</b><span style='color:" + palette::DIM + "'>(" + std::to_string(ledger.capture_n) + ")</span>";
        }
        scenario._research = ScenarioState::Research{now, html};
        return html;
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace tarsel_panels
