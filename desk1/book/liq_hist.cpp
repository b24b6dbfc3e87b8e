#include "desk1/book/liq_hist.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/atomic_file.h"

namespace gex_glowmap::book {

namespace {

constexpr char TAG[4] = {'T', 'L', 'Q', 'H'};
constexpr std::uint32_t VERSION = 1;

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_f64(std::string& out, double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A run of doubles; one block copy where the machine is little-endian already.
void put_f64s(std::string& out, const double* v, std::size_t n) {
    if (n == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(v), n * sizeof(double));
    } else {
        for (std::size_t i = 0; i < n; ++i) put_f64(out, v[i]);
    }
}

// Reads forward through the bytes; every read is checked against what is left.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    std::size_t left() const { return b_.size() - pos_; }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool f64(double& d) {
        if (left() < 8) return false;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
        pos_ += 8;
        d = std::bit_cast<double>(v);
        return true;
    }
    bool f64s(double* d, std::size_t n) {
        if (left() / 8 < n) return false;
        if (n == 0) return true;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(d, b_.data() + pos_, n * sizeof(double));
            pos_ += n * sizeof(double);
            return true;
        } else {
            for (std::size_t i = 0; i < n; ++i) f64(d[i]);
            return true;
        }
    }
    bool bytes(const char* expect, std::size_t n) {
        if (left() < n || std::memcmp(b_.data() + pos_, expect, n) != 0) return false;
        pos_ += n;
        return true;
    }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) { pos_ = p; }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

constexpr std::size_t HEADER = 12;
constexpr std::size_t RECORD_FIXED = 12;  // time and level count
// No save holds more than the history; a hundred times that is no file of ours.
constexpr std::uint32_t MAX_RECORDS = 100 * LIQ_HIST_CAP;

std::uint32_t u32_at(const char* b) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

double f64_at(const char* b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return std::bit_cast<double>(v);
}

}  // namespace

SnapshotPtr make_snapshot(double t, std::vector<double> prices, std::vector<double> sizes) {
    return std::make_shared<const LiquiditySnapshot>(LiquiditySnapshot{t, std::move(prices), std::move(sizes)});
}

void LiqHistory::push(SnapshotPtr s) {
    if (!s) return;
    items_.push_back(std::move(s));
    while (items_.size() > LIQ_HIST_CAP) items_.pop_front();
}

std::string encode_liq_hist(std::span<const SnapshotPtr> history) {
    std::size_t n = 0, bytes = HEADER;
    for (const auto& p : history)
        if (p && std::isfinite(p->t)) {
            ++n;
            bytes += RECORD_FIXED + 16 * std::min(p->prices.size(), p->sizes.size());
        }
    std::string out;
    out.reserve(bytes);
    out.append(TAG, 4);
    put_u32(out, VERSION);
    put_u32(out, static_cast<std::uint32_t>(n));
    for (const auto& p : history) {
        if (!p || !std::isfinite(p->t)) continue;
        const LiquiditySnapshot& s = *p;
        // Prices and sizes are parallel; a ragged snapshot keeps its common part.
        const std::size_t levels = std::min(s.prices.size(), s.sizes.size());
        put_f64(out, s.t);
        put_u32(out, static_cast<std::uint32_t>(levels));
        put_f64s(out, s.prices.data(), levels);
        put_f64s(out, s.sizes.data(), levels);
    }
    return out;
}

std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes) {
    Reader r(bytes);
    std::uint32_t version = 0, count = 0;
    if (!r.bytes(TAG, 4) || !r.u32(version) || version != VERSION || !r.u32(count)) return {};
    // First pass: the whole layout must hold together before anything is allocated.
    if (count > r.left() / RECORD_FIXED) return {};
    const std::size_t body = r.pos();
    for (std::uint32_t k = 0; k < count; ++k) {
        double t = 0.0;
        std::uint32_t levels = 0;
        if (!r.f64(t) || !r.u32(levels)) return {};
        if (levels > r.left() / 16) return {};
        r.seek(r.pos() + std::size_t(levels) * 16);
    }
    if (r.left() != 0) return {};

    r.seek(body);
    std::vector<SnapshotPtr> out;
    out.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        LiquiditySnapshot s;
        std::uint32_t levels = 0;
        r.f64(s.t);
        r.u32(levels);
        if (!std::isfinite(s.t)) break;  // no readable time: the restore ends here
        s.prices.resize(levels);
        s.sizes.resize(levels);
        r.f64s(s.prices.data(), levels);
        r.f64s(s.sizes.data(), levels);
        out.push_back(std::make_shared<const LiquiditySnapshot>(std::move(s)));
    }
    return out;
}

std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < HEADER) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    char head[HEADER];
    if (!in.read(head, HEADER)) return {};
    if (std::memcmp(head, TAG, 4) != 0 || u32_at(head + 4) != VERSION) return {};
    const std::uint32_t count = u32_at(head + 8);
    if (count > (size - HEADER) / RECORD_FIXED || count > MAX_RECORDS) return {};

    // The layout, from the fixed part of each record alone: every length against the file size.
    struct Entry {
        std::uintmax_t at;
        std::uint32_t levels;
    };
    std::uintmax_t pos = HEADER;
    std::size_t usable = count;  // records before the first time that is not finite
    std::deque<Entry> tail;
    for (std::uint32_t k = 0; k < count; ++k) {
        char fixed[RECORD_FIXED];
        if (size - pos < RECORD_FIXED) return {};
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(fixed, RECORD_FIXED)) return {};
        const std::uint32_t levels = u32_at(fixed + 8);
        if (levels > LIQ_MAX_LEVELS || levels > (size - pos - RECORD_FIXED) / 16) return {};
        if (usable == count && !std::isfinite(f64_at(fixed))) usable = k;
        if (k < usable) {
            tail.push_back({pos, levels});
            if (tail.size() > keep) tail.pop_front();
        }
        pos += RECORD_FIXED + std::uintmax_t(levels) * 16;
    }
    if (pos != size) return {};

    std::vector<SnapshotPtr> out;
    out.reserve(tail.size());
    for (const Entry& e : tail) {
        std::string rec(RECORD_FIXED + std::size_t(e.levels) * 16, '\0');
        in.seekg(static_cast<std::streamoff>(e.at));
        if (!in.read(rec.data(), static_cast<std::streamsize>(rec.size()))) return {};
        const auto decoded = [&] {
            std::string one;
            one.append(TAG, 4);
            put_u32(one, VERSION);
            put_u32(one, 1);
            one += rec;
            return decode_liq_hist(one);
        }();
        if (decoded.size() != 1) return {};
        out.push_back(decoded.front());
    }
    return out;
}

bool usable_snapshot(const LiquiditySnapshot& s, double now) {
    if (!std::isfinite(s.t) || s.t > now + LIQ_FUTURE_S) return false;
    for (double p : s.prices)
        if (!std::isfinite(p)) return false;
    for (double z : s.sizes)
        if (!std::isfinite(z) || z < 0.0) return false;
    return true;
}

LiqHistory restore_from(std::span<const SnapshotPtr> saved_in, double now) {
    LiqHistory h;
    const double cutoff = now - LIQ_RESTORE_WINDOW_S;
    std::vector<SnapshotPtr> saved;
    saved.reserve(saved_in.size());
    for (const auto& p : saved_in)
        if (p && usable_snapshot(*p, now)) saved.push_back(p);
    const std::size_t n = saved.size();
    for (std::size_t j = 0; j < n; ++j) {
        const LiquiditySnapshot& s = *saved[j];
        if (s.t < cutoff) continue;
        // A snapshot after a gap that holds far more levels than the next one is a stale
        // full book caught at a reconnect: it would paint a false wall.
        if (j > 0 && s.t - saved[j - 1]->t > LIQ_GAP_S && j + 1 < n &&
            static_cast<double>(saved[j + 1]->prices.size()) * LIQ_GAP_GROWTH < static_cast<double>(s.prices.size()))
            continue;
        h.push(saved[j]);
    }
    return h;
}

LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now) {
    try {
        // One record more than the history holds: the gap rule looks at a record's neighbour.
        const auto saved = read_liq_file(dir / LIQ_HIST_FILE, LIQ_HIST_CAP + 1);
        return restore_from(saved, now);
    } catch (...) {
        return {};
    }
}

struct LiqSaver::State {
    std::filesystem::path path;
    std::mutex write_lock;           // one writer at a time; guards written_seq
    std::uint64_t written_seq = 0;   // number of the newest save on disk
    std::atomic<std::uint64_t> next_seq{0};
    std::atomic<bool> busy{false};
    std::function<void()> started;
    std::function<void(const std::string&)> tell;
    common::WriteFailureOnce failures;

    bool write(std::span<const SnapshotPtr> history, std::uint64_t seq) {
        const std::string bytes = encode_liq_hist(history);
        std::lock_guard<std::mutex> lock(write_lock);
        if (seq <= written_seq) return false;  // a newer copy is already there
        try {
            common::atomic_write(path, bytes);
        } catch (...) {
            if (tell && failures.failed()) {
                try {
                    tell(common::write_failure_text(path, std::current_exception()));
                } catch (...) {
                }
            }
            return false;
        }
        failures.succeeded();
        written_seq = seq;
        return true;
    }
};

LiqSaver::LiqSaver(std::filesystem::path dir, std::function<void()> started,
                   std::function<void(const std::string&)> tell)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(dir) / LIQ_HIST_FILE;
    state_->started = std::move(started);
    state_->tell = std::move(tell);
}

const std::filesystem::path& LiqSaver::path() const { return state_->path; }

bool LiqSaver::busy() const { return state_->busy.load(); }

bool LiqSaver::save_async(std::vector<SnapshotPtr> history) {
    if (history.empty()) return false;
    bool expected = false;
    if (!state_->busy.compare_exchange_strong(expected, true)) return false;
    const std::uint64_t seq = ++state_->next_seq;
    try {
        std::thread([st = state_, h = std::move(history), seq]() noexcept {
            try {
                if (st->started) st->started();
                st->write(h, seq);
            } catch (...) {
            }
            st->busy.store(false);
        }).detach();
    } catch (...) {
        state_->busy.store(false);
        return false;
    }
    return true;
}

bool LiqSaver::save_now(std::span<const SnapshotPtr> history) {
    if (history.empty()) return false;
    try {
        return state_->write(history, ++state_->next_seq);
    } catch (...) {
        return false;
    }
}

}  // namespace gex_glowmap::book
