#include "desk1/book/liq_hist.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <streambuf>
#include <thread>

#include "common/atomic_file.h"
#include "common/file_open.h"

namespace gex_glowmap::book {

namespace {

constexpr char TAG[4] = {'T', 'L', 'Q', 'H'};
constexpr std::uint32_t VERSION_1 = 1;
constexpr std::uint32_t VERSION = 2;

constexpr std::size_t HEADER = 12;
constexpr std::size_t FRAME_HEAD = 8;    // body length and checksum
constexpr std::size_t BODY_FIXED = 24;   // time, level count, widths, grid, base
constexpr std::size_t MAX_BODY = BODY_FIXED + 16 * LIQ_MAX_LEVELS;
constexpr std::size_t RECORD_FIXED_1 = 12;  // version 1: time and level count
// Tick counts stay exact doubles well inside this.
constexpr double MAX_TICKS = 4503599627370496.0;  // 2^52

void put_u32(char* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u64(char* b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t u32_at(const char* b) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

std::uint64_t u64_at(const char* b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

double f64_at(const char* b) { return std::bit_cast<double>(u64_at(b)); }

// CRC-32 (the zlib polynomial), eight bytes a step.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc_tables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr auto CRC = crc_tables();

std::uint32_t crc_add(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    std::uint32_t c = ~crc;
    while (n >= 8) {
        const std::uint32_t a = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
        c = CRC[7][a & 0xFF] ^ CRC[6][(a >> 8) & 0xFF] ^ CRC[5][(a >> 16) & 0xFF] ^ CRC[4][a >> 24] ^ CRC[3][p[4]] ^
            CRC[2][p[5]] ^ CRC[1][p[6]] ^ CRC[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = CRC[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

// A column of LEB128 varints: prices as zigzag steps in ticks from the price before (the first
// from base), sizes as whole numbers. A book's prices mostly step a tick at a time and its sizes
// are mostly small, so most levels take a byte a column.
constexpr std::uint8_t VAR = LIQ_VARINT;

std::size_t width_of(std::uint8_t w) { return w == 0 ? 8 : w; }
bool width_ok(std::uint8_t w) { return w == 0 || w == 1 || w == 2 || w == 4 || w == VAR; }

std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

std::size_t varint_len(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) v >>= 7, ++n;
    return n;
}

unsigned char* put_varint(unsigned char* out, std::uint64_t v) {
    while (v >= 0x80) *out++ = static_cast<unsigned char>(v | 0x80), v >>= 7;
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// One varint from [p, end); false past end or beyond ten bytes.
bool get_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70 && p < end; shift += 7) {
        const unsigned char b = *p++;
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Where the size column starts in the data, or nothing when the price varints run past it.
std::optional<std::size_t> sizes_start(const PackedSnapshot& s) {
    if (s.price_width != VAR) {
        const std::size_t bytes = std::size_t(s.n) * width_of(s.price_width);
        if (bytes > s.data.size()) return std::nullopt;
        return bytes;
    }
    const unsigned char* p = s.data.data();
    const unsigned char* end = p + s.data.size();
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < s.n; ++i)
        if (!get_varint(p, end, v)) return std::nullopt;
    return static_cast<std::size_t>(p - s.data.data());
}

// The columns fill the data exactly, and every tick count and size lies in its range.
bool layout_ok(const PackedSnapshot& s) {
    const unsigned char* end = s.data.data() + s.data.size();
    if (s.price_width == VAR) {
        const unsigned char* p = s.data.data();
        std::int64_t k = s.base;
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < s.n; ++i) {
            if (!get_varint(p, end, v) || v > 2 * static_cast<std::uint64_t>(MAX_TICKS)) return false;
            k += unzigzag(v);
            if (!(std::fabs(static_cast<double>(k)) <= MAX_TICKS)) return false;
        }
    }
    const auto at = sizes_start(s);
    if (!at) return false;
    if (s.size_width != VAR) return s.data.size() - *at == std::size_t(s.n) * width_of(s.size_width);
    const unsigned char* p = s.data.data() + *at;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < s.n; ++i)
        if (!get_varint(p, end, v) || v > 0xFFFFFFFFu) return false;
    return p == end;
}

std::uint8_t narrowest(std::uint64_t max) {
    if (max <= 0xFF) return 1;
    if (max <= 0xFFFF) return 2;
    if (max <= 0xFFFFFFFFu) return 4;
    return 0;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A tick count back to its price. Dividing by the grid gives the double nearest the exact
// quotient: the one a decimal price of that many ticks parses to. A power-of-two grid multiplies
// by its exact reciprocal, which is the same.
struct Ticks {
    double grid, inv;
    bool pow2;
    explicit Ticks(int g)
        : grid(static_cast<double>(g)), inv(1.0 / static_cast<double>(g)), pow2(g > 0 && std::has_single_bit(unsigned(g))) {}
    double price(std::int64_t k) const {
        return pow2 ? static_cast<double>(k) * inv : static_cast<double>(k) / grid;
    }
};

// Little-endian fields of width sizeof(T); the shifts compile to plain loads and stores.
template <class T>
void put_le(unsigned char* out, T v) {
    for (std::size_t b = 0; b < sizeof(T); ++b) out[b] = static_cast<unsigned char>((std::uint64_t(v) >> (8 * b)) & 0xFF);
}

template <class T>
T get_at(const unsigned char* p, std::size_t i) {
    p += i * sizeof(T);
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) v |= std::uint64_t(p[b]) << (8 * b);
    return static_cast<T>(v);
}

void put_doubles(unsigned char* out, std::span<const double> v) {
    for (std::size_t i = 0; i < v.size(); ++i) put_le(out + 8 * i, std::bit_cast<std::uint64_t>(v[i]));
}

// The tick counts of prices on grid, or nothing when one does not read back bit for bit.
bool tick_counts(std::span<const double> prices, int grid, std::vector<std::int64_t>& k) {
    if (grid <= 0 || grid > 0xFFFF) return false;
    const Ticks tk(grid);
    k.resize(prices.size());
    for (std::size_t i = 0; i < prices.size(); ++i) {
        const double q = std::nearbyint(prices[i] * tk.grid);
        if (!(std::fabs(q) <= MAX_TICKS)) return false;
        k[i] = static_cast<std::int64_t>(q);
        if (!same_bits(tk.price(k[i]), prices[i])) return false;
    }
    return true;
}

bool whole_sizes(std::span<const double> sizes, std::uint64_t& max) {
    max = 0;
    for (double z : sizes) {
        if (!(z >= 0.0 && z <= 4294967295.0)) return false;
        const auto w = static_cast<std::uint64_t>(z);
        if (!same_bits(static_cast<double>(w), z)) return false;  // a fraction, or -0
        max = std::max(max, w);
    }
    return true;
}

template <class T>
void fill_counts(unsigned char* out, const std::vector<std::int64_t>& k, std::int64_t base) {
    for (std::size_t i = 0; i < k.size(); ++i) put_le(out + i * sizeof(T), static_cast<T>(k[i] - base));
}

template <class T>
void fill_sizes(unsigned char* out, std::span<const double> z) {
    for (std::size_t i = 0; i < z.size(); ++i) put_le(out + i * sizeof(T), static_cast<T>(z[i]));
}

void body_head(const PackedSnapshot& s, char* b) {
    put_u64(b, std::bit_cast<std::uint64_t>(s.t));
    put_u32(b + 8, s.n);
    b[12] = static_cast<char>(s.price_width);
    b[13] = static_cast<char>(s.size_width);
    b[14] = static_cast<char>(s.grid & 0xFF);
    b[15] = static_cast<char>(s.grid >> 8);
    put_u64(b + 16, static_cast<std::uint64_t>(s.base));
}

std::uint32_t body_crc(const PackedSnapshot& s) {
    char head[BODY_FIXED];
    body_head(s, head);
    const std::uint32_t c = crc_add(0, reinterpret_cast<const unsigned char*>(head), BODY_FIXED);
    return crc_add(c, s.data.data(), s.data.size());
}

bool writable(const SnapshotPtr& p) { return p && std::isfinite(p->t); }

// Every frame of history through put(bytes, n), which returns false on a failure.
template <class Put>
bool put_frames(std::span<const SnapshotPtr> history, const Put& put) {
    for (const SnapshotPtr& p : history) {
        if (!writable(p)) continue;
        char head[FRAME_HEAD + BODY_FIXED];
        put_u32(head, static_cast<std::uint32_t>(BODY_FIXED + p->data.size()));
        put_u32(head + 4, p->crc);
        body_head(*p, head + FRAME_HEAD);
        if (!put(head, sizeof head) || !put(reinterpret_cast<const char*>(p->data.data()), p->data.size())) return false;
    }
    return true;
}

std::uintmax_t frames_size(std::span<const SnapshotPtr> history) {
    std::uintmax_t n = 0;
    for (const SnapshotPtr& p : history)
        if (writable(p)) n += FRAME_HEAD + BODY_FIXED + p->data.size();
    return n;
}

void file_header(char* b) {
    std::memcpy(b, TAG, 4);
    put_u32(b + 4, VERSION);
    put_u32(b + 8, 0);
}

// Bytes read as a stream, without a copy.
struct ViewBuf : std::streambuf {
    explicit ViewBuf(std::string_view b) {
        char* p = const_cast<char*>(b.data());
        setg(p, p, p + b.size());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
        if (from + off < 0 || from + off > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + from + off, egptr());
        return pos_type(from + off);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// Version 2: frames from just past the header, the newest keep of those that hold together.
std::vector<SnapshotPtr> read_frames(std::istream& in, std::uintmax_t size, std::size_t keep) {
    std::deque<SnapshotPtr> tail;
    std::uintmax_t pos = HEADER;
    std::size_t count = 0;
    while (size - pos >= FRAME_HEAD + BODY_FIXED) {
        char fh[FRAME_HEAD + BODY_FIXED];
        if (!in.read(fh, sizeof fh)) break;
        const std::uint32_t len = u32_at(fh);
        if (len < BODY_FIXED || len > MAX_BODY || len > size - pos - FRAME_HEAD) break;
        const char* b = fh + FRAME_HEAD;
        auto s = std::make_shared<PackedSnapshot>();
        s->t = f64_at(b);
        s->n = u32_at(b + 8);
        s->price_width = static_cast<std::uint8_t>(b[12]);
        s->size_width = static_cast<std::uint8_t>(b[13]);
        s->grid = static_cast<std::uint16_t>(static_cast<unsigned char>(b[14]) | static_cast<unsigned char>(b[15]) << 8);
        s->base = static_cast<std::int64_t>(u64_at(b + 16));
        s->crc = u32_at(fh + 4);
        if (s->n > LIQ_MAX_LEVELS || !width_ok(s->price_width) || !width_ok(s->size_width)) break;
        if (s->price_width != 0 && (s->grid == 0 || !(std::fabs(static_cast<double>(s->base)) <= MAX_TICKS))) break;
        const std::size_t data = len - BODY_FIXED;
        if (data > std::size_t(s->n) * 16) break;
        s->data.resize(data);
        if (data && !in.read(reinterpret_cast<char*>(s->data.data()), static_cast<std::streamsize>(data))) break;
        const std::uint32_t c = crc_add(0, reinterpret_cast<const unsigned char*>(b), BODY_FIXED);
        if (crc_add(c, s->data.data(), data) != s->crc || !layout_ok(*s)) break;
        if (!std::isfinite(s->t)) break;  // no readable time: the restore ends here
        if (++count > LIQ_MAX_RECORDS) return {};
        tail.push_back(std::move(s));
        if (tail.size() > keep) tail.pop_front();
        pos += FRAME_HEAD + len;
    }
    return {tail.begin(), tail.end()};
}

// Version 1: the whole layout must hold together, from the fixed part of each record alone,
// before the newest keep records are read.
std::vector<SnapshotPtr> read_v1(std::istream& in, std::uintmax_t size, std::uint32_t count, std::size_t keep,
                                 int grid) {
    if (count > (size - HEADER) / RECORD_FIXED_1 || count > LIQ_MAX_RECORDS) return {};
    struct Entry {
        std::uintmax_t at;
        std::uint32_t levels;
    };
    std::uintmax_t pos = HEADER;
    std::size_t usable = count;  // records before the first time that is not finite
    std::deque<Entry> tail;
    for (std::uint32_t k = 0; k < count; ++k) {
        char fixed[RECORD_FIXED_1];
        if (size - pos < RECORD_FIXED_1) return {};
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(fixed, RECORD_FIXED_1)) return {};
        const std::uint32_t levels = u32_at(fixed + 8);
        if (levels > LIQ_MAX_LEVELS || levels > (size - pos - RECORD_FIXED_1) / 16) return {};
        if (usable == count && !std::isfinite(f64_at(fixed))) usable = k;
        if (k < usable) {
            tail.push_back({pos, levels});
            if (tail.size() > keep) tail.pop_front();
        }
        pos += RECORD_FIXED_1 + std::uintmax_t(levels) * 16;
    }
    if (pos != size) return {};

    std::vector<SnapshotPtr> out;
    out.reserve(tail.size());
    std::vector<char> rec;
    std::vector<double> prices, sizes;
    for (const Entry& e : tail) {
        rec.resize(RECORD_FIXED_1 + std::size_t(e.levels) * 16);
        in.seekg(static_cast<std::streamoff>(e.at));
        if (!in.read(rec.data(), static_cast<std::streamsize>(rec.size()))) return {};
        prices.resize(e.levels);
        sizes.resize(e.levels);
        for (std::size_t i = 0; i < e.levels; ++i) {
            prices[i] = f64_at(rec.data() + RECORD_FIXED_1 + 8 * i);
            sizes[i] = f64_at(rec.data() + RECORD_FIXED_1 + 8 * (e.levels + i));
        }
        out.push_back(pack_snapshot(f64_at(rec.data()), prices, sizes, grid));
    }
    return out;
}

std::vector<SnapshotPtr> read_stream(std::istream& in, std::uintmax_t size, std::size_t keep, int grid) {
    if (size < HEADER) return {};
    char head[HEADER];
    if (!in.read(head, HEADER) || std::memcmp(head, TAG, 4) != 0) return {};
    const std::uint32_t version = u32_at(head + 4);
    if (version == VERSION_1) return read_v1(in, size, u32_at(head + 8), keep, grid);
    if (version != VERSION || u32_at(head + 8) != 0) return {};
    return read_frames(in, size, keep);
}

}  // namespace

LiquiditySnapshot make_snapshot(double t, std::vector<double> prices, std::vector<double> sizes) {
    return LiquiditySnapshot{t, std::move(prices), std::move(sizes)};
}

int liq_grid(double tick) {
    if (!(tick > 0.0) || !std::isfinite(tick)) return 0;
    const double g = std::round(1.0 / tick);
    if (g < 1.0 || g > 65535.0 || std::fabs(g * tick - 1.0) > 1e-9) return 0;
    return static_cast<int>(g);
}

SnapshotPtr pack_snapshot(double t, std::span<const double> prices_in, std::span<const double> sizes_in, int grid) {
    const std::size_t n = std::min({prices_in.size(), sizes_in.size(), LIQ_MAX_LEVELS});
    const std::span<const double> prices = prices_in.first(n), sizes = sizes_in.first(n);
    auto s = std::make_shared<PackedSnapshot>();
    s->t = t;
    s->n = static_cast<std::uint32_t>(n);

    // Each column in its narrowest exact form; a varint column only where it is smaller.
    std::vector<std::int64_t> k;
    std::size_t price_bytes = 8 * n, size_bytes = 8 * n;
    if (n > 0 && tick_counts(prices, grid, k)) {
        const auto [lo, hi] = std::minmax_element(k.begin(), k.end());
        s->grid = static_cast<std::uint16_t>(grid);
        s->base = *lo;
        s->price_width = narrowest(static_cast<std::uint64_t>(*hi - *lo));
        price_bytes = n * width_of(s->price_width);
        std::size_t var = 0;
        std::int64_t prev = s->base;
        for (std::int64_t v : k) var += varint_len(zigzag(v - prev)), prev = v;
        if (var < price_bytes) s->price_width = VAR, price_bytes = var;
        if (s->price_width == 0) s->grid = 0, s->base = 0;
    }
    std::uint64_t max_size = 0;
    if (n > 0 && whole_sizes(sizes, max_size)) {
        s->size_width = narrowest(max_size);
        size_bytes = n * width_of(s->size_width);
        std::size_t var = 0;
        for (double z : sizes) var += varint_len(static_cast<std::uint64_t>(z));
        if (var < size_bytes) s->size_width = VAR, size_bytes = var;
    }

    s->data.resize(price_bytes + size_bytes);
    unsigned char* out = s->data.data();
    switch (s->price_width) {
        case 1: fill_counts<std::uint8_t>(out, k, s->base); break;
        case 2: fill_counts<std::uint16_t>(out, k, s->base); break;
        case 4: fill_counts<std::uint32_t>(out, k, s->base); break;
        case VAR: {
            unsigned char* q = out;
            std::int64_t prev = s->base;
            for (std::int64_t v : k) q = put_varint(q, zigzag(v - prev)), prev = v;
            break;
        }
        default: put_doubles(out, prices);
    }
    out += price_bytes;
    switch (s->size_width) {
        case 1: fill_sizes<std::uint8_t>(out, sizes); break;
        case 2: fill_sizes<std::uint16_t>(out, sizes); break;
        case 4: fill_sizes<std::uint32_t>(out, sizes); break;
        case VAR:
            for (double z : sizes) out = put_varint(out, static_cast<std::uint64_t>(z));
            break;
        default: put_doubles(out, sizes);
    }
    s->crc = body_crc(*s);
    return s;
}

void PackedSnapshot::unpack(double* prices, double* sizes) const {
    const unsigned char* p = data.data();
    const unsigned char* end = p + data.size();
    const Ticks tk(grid);
    auto next_varint = [&] {
        // Most take one byte.
        if (p < end && *p < 0x80) return std::uint64_t{*p++};
        std::uint64_t v = 0;
        get_varint(p, end, v);
        return v;
    };
    switch (price_width) {
        case VAR: {
            std::int64_t k = base;
            for (std::uint32_t i = 0; i < n; ++i) {
                k += unzigzag(next_varint());
                prices[i] = tk.price(k);
            }
            break;
        }
        case 1:
            for (std::uint32_t i = 0; i < n; ++i) prices[i] = tk.price(base + p[i]);
            break;
        case 2:
            for (std::uint32_t i = 0; i < n; ++i) prices[i] = tk.price(base + get_at<std::uint16_t>(p, i));
            break;
        case 4:
            for (std::uint32_t i = 0; i < n; ++i) prices[i] = tk.price(base + get_at<std::uint32_t>(p, i));
            break;
        default:
            for (std::uint32_t i = 0; i < n; ++i) prices[i] = std::bit_cast<double>(get_at<std::uint64_t>(p, i));
    }
    if (price_width != VAR) p += std::size_t(n) * width_of(price_width);
    switch (size_width) {
        case VAR:
            for (std::uint32_t i = 0; i < n; ++i) sizes[i] = static_cast<double>(next_varint());
            break;
        case 1:
            for (std::uint32_t i = 0; i < n; ++i) sizes[i] = p[i];
            break;
        case 2:
            for (std::uint32_t i = 0; i < n; ++i) sizes[i] = get_at<std::uint16_t>(p, i);
            break;
        case 4:
            for (std::uint32_t i = 0; i < n; ++i) sizes[i] = get_at<std::uint32_t>(p, i);
            break;
        default:
            for (std::uint32_t i = 0; i < n; ++i) sizes[i] = std::bit_cast<double>(get_at<std::uint64_t>(p, i));
    }
}

LiquiditySnapshot PackedSnapshot::unpack() const {
    LiquiditySnapshot s;
    s.t = t;
    s.prices.resize(n);
    s.sizes.resize(n);
    unpack(s.prices.data(), s.sizes.data());
    return s;
}

std::size_t PackedSnapshot::bytes() const { return sizeof(PackedSnapshot) + data.capacity(); }

void LiqHistory::push(SnapshotPtr s) {
    if (!s) return;
    items_.push_back(std::move(s));
    while (items_.size() > LIQ_HIST_CAP) items_.pop_front();
}

std::size_t LiqHistory::bytes() const {
    std::size_t b = sizeof(LiqHistory) + items_.size() * sizeof(SnapshotPtr);
    // make_shared's control block sits beside each snapshot.
    for (const auto& p : items_) b += p->bytes() + 2 * sizeof(long);
    return b;
}

std::string encode_liq_hist(std::span<const SnapshotPtr> history) {
    std::string out(HEADER, '\0');
    file_header(out.data());
    out.reserve(HEADER + frames_size(history));
    put_frames(history, [&](const char* b, std::size_t n) {
        out.append(b, n);
        return true;
    });
    return out;
}

std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes, int grid) {
    ViewBuf buf(bytes);
    std::istream in(&buf);
    return read_stream(in, bytes.size(), LIQ_MAX_RECORDS, grid);
}

std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep, int grid) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < HEADER) return {};
    common::ReadStream in(file);
    if (!in) return {};
    std::vector<char> buf(1 << 16);
    in.rdbuf()->pubsetbuf(buf.data(), static_cast<std::streamsize>(buf.size()));
    return read_stream(in, size, keep, grid);
}

bool usable_snapshot(const PackedSnapshot& s, double now) {
    if (!std::isfinite(s.t) || s.t > now + LIQ_FUTURE_S || !layout_ok(s)) return false;
    const unsigned char* p = s.data.data();
    // Tick counts and whole sizes are finite and at least 0 by their form.
    if (s.price_width == 0)
        for (std::uint32_t i = 0; i < s.n; ++i)
            if (!std::isfinite(std::bit_cast<double>(get_at<std::uint64_t>(p, i)))) return false;
    const auto at = sizes_start(s);
    if (!at) return false;
    p = s.data.data() + *at;
    if (s.size_width == 0)
        for (std::uint32_t i = 0; i < s.n; ++i) {
            const double z = std::bit_cast<double>(get_at<std::uint64_t>(p, i));
            if (!std::isfinite(z) || z < 0.0) return false;
        }
    return true;
}

LiqHistory restore_from(std::span<const SnapshotPtr> saved_in, double now, int grid) {
    LiqHistory h(grid);
    const double cutoff = now - LIQ_RESTORE_WINDOW_S;
    std::vector<SnapshotPtr> saved;
    saved.reserve(saved_in.size());
    for (const auto& p : saved_in)
        if (p && usable_snapshot(*p, now)) saved.push_back(p);
    const std::size_t n = saved.size();
    for (std::size_t j = 0; j < n; ++j) {
        const PackedSnapshot& s = *saved[j];
        if (s.t < cutoff) continue;
        // A snapshot after a gap that holds far more levels than the next one is a stale
        // full book caught at a reconnect: it would paint a false wall.
        if (j > 0 && s.t - saved[j - 1]->t > LIQ_GAP_S && j + 1 < n &&
            static_cast<double>(saved[j + 1]->levels()) * LIQ_GAP_GROWTH < static_cast<double>(s.levels()))
            continue;
        h.push(saved[j]);
    }
    return h;
}

LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now, int grid) {
    try {
        // One record more than the history holds: the gap rule looks at a record's neighbour.
        const auto saved = read_liq_file(dir / LIQ_HIST_FILE, LIQ_HIST_CAP + 1, grid);
        return restore_from(saved, now, grid);
    } catch (...) {
        return LiqHistory(grid);
    }
}

struct LiqSaver::State {
    std::filesystem::path path;
    std::mutex write_lock;           // one writer at a time; guards what follows up to busy
    std::uint64_t written_seq = 0;   // number of the newest save on disk
    SnapshotPtr last;                // the newest snapshot in the file
    std::size_t records = 0;         // in the file
    std::uintmax_t file_size = 0;    // as this saver left it
    bool whole = false;              // the file is as this saver left it
    std::atomic<std::uint64_t> next_seq{0};
    std::atomic<bool> busy{false};
    std::atomic<std::size_t> rewrites{0}, appended{0};
    std::function<void()> started;
    std::function<void(const std::string&)> tell;
    common::WriteFailureOnce failures;

    void rewrite(std::span<const SnapshotPtr> h) {
        common::atomic_write_by(path, [&](std::FILE* f) {
            char head[HEADER];
            file_header(head);
            if (std::fwrite(head, 1, HEADER, f) != HEADER) return false;
            return put_frames(h, [f](const char* b, std::size_t n) { return std::fwrite(b, 1, n, f) == n; });
        });
        records = h.size();
        file_size = HEADER + frames_size(h);
        ++rewrites;
    }

    // The frames after the file's newest snapshot; a failure cuts the file back to where it was.
    bool append(std::span<const SnapshotPtr> fresh) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) != file_size || ec) return false;
        if (fresh.empty()) return true;
        std::FILE* f = common::open_file(path, common::OpenMode::append);
        if (!f) return false;
        const bool wrote = put_frames(fresh, [f](const char* b, std::size_t n) { return std::fwrite(b, 1, n, f) == n; });
        const bool closed = std::fclose(f) == 0;
        if (!(wrote && closed)) {
            std::filesystem::resize_file(path, file_size, ec);
            return false;
        }
        records += fresh.size();
        file_size += frames_size(fresh);
        appended += fresh.size();
        return true;
    }

    bool write(std::span<const SnapshotPtr> history, std::uint64_t seq) {
        std::vector<SnapshotPtr> h;
        h.reserve(history.size());
        for (const auto& p : history)
            if (writable(p)) h.push_back(p);
        if (h.empty()) return false;
        std::lock_guard<std::mutex> lock(write_lock);
        if (seq <= written_seq) return false;  // a newer copy is already there
        // Past the file's newest snapshot, when this history still holds it.
        std::optional<std::size_t> from;
        if (whole && last)
            for (std::size_t i = h.size(); i-- > 0;)
                if (h[i] == last) {
                    from = i + 1;
                    break;
                }
        try {
            bool ok = false;
            if (from && records + (h.size() - *from) <= LIQ_HIST_CAP + LIQ_FILE_SLACK)
                ok = append(std::span(h).subspan(*from));  // an empty append still checks the file is there
            whole = false;
            if (!ok) rewrite(h);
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
        whole = true;
        last = h.back();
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

std::size_t LiqSaver::rewrites() const { return state_->rewrites.load(); }

std::size_t LiqSaver::appended() const { return state_->appended.load(); }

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
