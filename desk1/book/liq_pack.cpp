/*
 * Packs a book snapshot into one compact byte block and turns it back into doubles. pack_snapshot
 * tries to express prices as whole ticks and sizes as whole numbers, picks a form for each column
 * on its own, writes prices then sizes, and seals the result with its checksum. A column that
 * would not read back bit for bit stays as raw doubles, so packing loses nothing of the levels it
 * keeps. unpack walks the same two columns in the same order. It relies on a sound layout, which
 * packed_head_ok (fields only), packed_layout_ok and usable_snapshot (field values and data)
 * establish for bytes from elsewhere.
 */
#include "desk1/book/liq_pack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "desk1/book/liq_file.h"

namespace gex_glowmap::book {

namespace {

// Tick counts stay exact doubles well inside this.
constexpr double MAX_TICKS = 4503599627370496.0;  // 2^52

// A column of LEB128 varints: prices as zigzag steps in ticks from the price before (the first
// from base), sizes as whole numbers. A book's prices mostly step a tick at a time and its sizes
// are mostly small, so most levels take a byte a column.
constexpr std::uint8_t VAR = LIQ_VARINT;

// A width is the bytes per entry, except that 0 marks raw 8-byte doubles. VAR has no fixed width,
// so callers rule it out before they multiply by this.
std::size_t width_of(std::uint8_t w) { return w == 0 ? 8 : w; }
bool width_ok(std::uint8_t w) { return w == 0 || w == 1 || w == 2 || w == 4 || w == VAR; }

// Folds the sign into the lowest bit so that small steps either way stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. The left shift is done unsigned because a signed one could overflow.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

std::size_t varint_len(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) v >>= 7, ++n;
    return n;
}

// Seven bits a byte, lowest first, the high bit set on all but the last: 300 becomes AC 02. The
// caller provides the room, which varint_len counts.
unsigned char* put_varint(unsigned char* out, std::uint64_t v) {
    while (v >= 0x80) *out++ = static_cast<unsigned char>(v | 0x80), v >>= 7;
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// One varint from [p, end); false past end or beyond ten bytes.
bool get_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
    v = 0;
    // Ten bytes reach shift 63, the last that is defined for 64 bits.
    for (int shift = 0; shift < 70 && p < end; shift += 7) {
        const unsigned char b = *p++;
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Where the size column starts in the data, or nothing when the price varints run past it.
std::optional<std::size_t> sizes_start(const PackedSnapshot& s) {
    // Fixed widths give the offset by arithmetic; varints have to be walked, as their lengths are
    // known only by reading them.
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
            // A step is bounded before it is added: with k within 2^52 and a step of at most 2^52,
            // the sum cannot overflow. For the first step this rests on the base check in
            // packed_head_ok.
            if (!get_varint(p, end, v) || v > 2 * static_cast<std::uint64_t>(MAX_TICKS)) return false;
            k += unzigzag(v);
            if (!(std::fabs(static_cast<double>(k)) <= MAX_TICKS)) return false;
        }
    }
    const auto at = sizes_start(s);
    if (!at) return false;
    // Equality, not "at least": spare bytes after the sizes fail the layout just as missing ones
    // do.
    if (s.size_width != VAR) return s.data.size() - *at == std::size_t(s.n) * width_of(s.size_width);
    const unsigned char* p = s.data.data() + *at;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < s.n; ++i)
        if (!get_varint(p, end, v) || v > 0xFFFFFFFFu) return false;
    return p == end;
}

// 0 means that four bytes are not enough and the column falls back to 8-byte entries.
std::uint8_t narrowest(std::uint64_t max) {
    if (max <= 0xFF) return 1;
    if (max <= 0xFFFF) return 2;
    if (max <= 0xFFFFFFFFu) return 4;
    return 0;
}

// Stricter than ==, which takes -0 for 0, and it lets a NaN match itself.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A tick count back to its price. Dividing by the grid gives the double nearest the exact
// quotient: the one a decimal price of that many ticks parses to. A power-of-two grid multiplies
// by its exact reciprocal, which is the same.
struct Ticks {
    double grid, inv;
    bool pow2;
    // Raw prices go with grid 0, which leaves inv infinite; that does no harm, as price is not
    // called for them.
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
    // i counts entries, not bytes. Reading byte by byte also needs no alignment, and a size column
    // after varint prices can start at any offset.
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
    // The grid has to fit the snapshot's 16-bit field.
    if (grid <= 0 || grid > 0xFFFF) return false;
    const Ticks tk(grid);
    k.resize(prices.size());
    for (std::size_t i = 0; i < prices.size(); ++i) {
        const double q = std::nearbyint(prices[i] * tk.grid);
        // Written as a negated <= so that NaN fails too, before the cast to an integer, which
        // would be undefined for it.
        if (!(std::fabs(q) <= MAX_TICKS)) return false;
        k[i] = static_cast<std::int64_t>(q);
        // On grid 4, 5000.25 gives 20001 ticks and reads back the same; 5000.30 also rounds to
        // 20001, reads back as 5000.25 and sends the whole column to raw doubles.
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
    // base is the lowest count, so no difference is negative, and T was chosen to hold the
    // largest.
    for (std::size_t i = 0; i < k.size(); ++i) put_le(out + i * sizeof(T), static_cast<T>(k[i] - base));
}

template <class T>
void fill_sizes(unsigned char* out, std::span<const double> z) {
    for (std::size_t i = 0; i < z.size(); ++i) put_le(out + i * sizeof(T), static_cast<T>(z[i]));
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
    // Levels without a partner in the other column, and those past LIQ_MAX_LEVELS, are cut off the
    // end.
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
        // 300 rising levels a tick apart span 299, so two bytes each, 600 in all, against 300 as
        // varints. A tie keeps the fixed width.
        if (var < price_bytes) s->price_width = VAR, price_bytes = var;
        // Raw prices need neither field; this is reached when the span exceeds 32 bits and varints
        // save nothing.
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

    // The exact total, not a bound: the writers below must produce just the bytes counted above,
    // or layout_ok would refuse the snapshot.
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
    // Last, since the checksum covers the fields and data set above.
    s->crc = liq_body_crc(*s);
    return s;
}

// Both arrays must have room for n values. The fixed-width reads check no bounds, so the layout
// has to hold beforehand.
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
    // The varint loop has already moved p to the sizes; the fixed-width loops index from p and
    // leave it at the prices.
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

// Capacity rather than size, as that is the memory held.
std::size_t PackedSnapshot::bytes() const { return sizeof(PackedSnapshot) + data.capacity(); }

bool usable_snapshot(const PackedSnapshot& s, double now) {
    // layout_ok has to pass before the loops below, which read eight bytes per level unchecked. A
    // NaN time is refused here as well, since it would slip through the comparison with now.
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

// Needs only the fields and the data's length, so it can run before the data is there.
bool packed_head_ok(const PackedSnapshot& s, std::size_t data_len) {
    if (s.n > LIQ_MAX_LEVELS || !width_ok(s.price_width) || !width_ok(s.size_width)) return false;
    // Tick prices are divided by the grid, so it may be 0 only for raw ones.
    if (s.price_width != 0 && (s.grid == 0 || !(std::fabs(static_cast<double>(s.base)) <= MAX_TICKS))) return false;
    // Two raw columns take 16 bytes a level, the most pack_snapshot makes, since varints are
    // chosen only when smaller.
    return data_len <= std::size_t(s.n) * 16;
}

bool packed_layout_ok(const PackedSnapshot& s) { return layout_ok(s); }

}  // namespace gex_glowmap::book
