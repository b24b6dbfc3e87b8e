#include "desk1/book/liq_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <streambuf>

#include <zlib.h>

#include "desk1/book/liq_hist.h"

namespace gex_glowmap::book {

namespace {

constexpr char TAG[4] = {'T', 'L', 'Q', 'H'};
constexpr std::uint32_t VERSION_1 = 1;
constexpr std::uint32_t VERSION = 2;

constexpr std::size_t HEADER = LIQ_FILE_HEADER;
constexpr std::size_t FRAME_HEAD = 8;    // body length and checksum
constexpr std::size_t BODY_FIXED = 24;   // time, level count, widths, grid, base
constexpr std::size_t MAX_BODY = BODY_FIXED + 16 * LIQ_MAX_LEVELS;
constexpr std::size_t RECORD_FIXED_1 = 12;  // version 1: time and level count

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

std::uint32_t crc_add(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(crc, p, n));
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

// Every frame of history through put(bytes, n), which returns false on a failure.
template <class Put>
bool put_frames(std::span<const SnapshotPtr> history, const Put& put) {
    for (const SnapshotPtr& p : history) {
        if (!liq_writable(p)) continue;
        char head[FRAME_HEAD + BODY_FIXED];
        put_u32(head, static_cast<std::uint32_t>(BODY_FIXED + p->data.size()));
        put_u32(head + 4, p->crc);
        body_head(*p, head + FRAME_HEAD);
        if (!put(head, sizeof head) || !put(reinterpret_cast<const char*>(p->data.data()), p->data.size())) return false;
    }
    return true;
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

constexpr std::size_t FRAME_MIN = FRAME_HEAD + BODY_FIXED;
constexpr std::uintmax_t MAX_FRAME = FRAME_HEAD + MAX_BODY;
// Frame heads looked at per read while the reader looks for the next whole frame.
constexpr std::size_t SCAN_CHUNK = 1 << 14;
// Body bytes a read may checksum for heads that only look whole: real damage leaves few, and a
// file made of them must not hold the restore for long.
constexpr std::uintmax_t SCAN_CRC_BUDGET = std::uintmax_t(64) << 20;

// The body length of the frame head fh at pos, or 0 when that length cannot hold in size bytes.
std::uint32_t frame_len(const char* fh, std::uintmax_t pos, std::uintmax_t size) {
    const std::uint32_t len = u32_at(fh);
    return len < BODY_FIXED || len > MAX_BODY || len > size - pos - FRAME_HEAD ? 0 : len;
}

// The fixed fields of the frame head fh into s.
void read_head(const char* fh, PackedSnapshot& s) {
    const char* b = fh + FRAME_HEAD;
    s.t = f64_at(b);
    s.n = u32_at(b + 8);
    s.price_width = static_cast<std::uint8_t>(b[12]);
    s.size_width = static_cast<std::uint8_t>(b[13]);
    s.grid = static_cast<std::uint16_t>(static_cast<unsigned char>(b[14]) | static_cast<unsigned char>(b[15]) << 8);
    s.base = static_cast<std::int64_t>(u64_at(b + 16));
    s.crc = u32_at(fh + 4);
}

bool crc_holds(const char* fh, const PackedSnapshot& s) {
    const std::uint32_t c = crc_add(0, reinterpret_cast<const unsigned char*>(fh + FRAME_HEAD), BODY_FIXED);
    return crc_add(c, s.data.data(), s.data.size()) == s.crc;
}

// Where the first whole frame (its length inside the file, its checksum matching) after pos
// starts, within one longest frame of pos; nothing when there is none or budget (bytes left to
// checksum) runs out. A damaged frame's own length is no guide: any of its bytes may be the one
// that changed.
std::optional<std::uintmax_t> next_frame(std::istream& in, std::uintmax_t pos, std::uintmax_t size,
                                         std::uintmax_t& budget) {
    if (size - pos <= FRAME_MIN) return std::nullopt;
    const std::uintmax_t last = std::min(size - FRAME_MIN, pos + MAX_FRAME);
    std::vector<char> heads;
    PackedSnapshot s;
    for (std::uintmax_t from = pos + 1; from <= last;) {
        const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(SCAN_CHUNK, last - from + 1));
        heads.resize(n + FRAME_MIN - 1);
        in.clear();
        if (!in.seekg(static_cast<std::streamoff>(from)) ||
            !in.read(heads.data(), static_cast<std::streamsize>(heads.size())))
            return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) {
            const char* fh = heads.data() + i;
            const std::uint32_t len = frame_len(fh, from + i, size);
            if (len == 0) continue;
            read_head(fh, s);
            // The head's own checks first: most bytes fail them, and cost no read.
            if (!packed_head_ok(s, len - BODY_FIXED)) continue;
            if (budget < len) return std::nullopt;
            budget -= len;
            s.data.resize(len - BODY_FIXED);
            in.clear();
            if (!in.seekg(static_cast<std::streamoff>(from + i + FRAME_MIN)) ||
                !in.read(reinterpret_cast<char*>(s.data.data()), static_cast<std::streamsize>(s.data.size())))
                return std::nullopt;
            if (crc_holds(fh, s)) return from + i;
        }
        from += n;
    }
    return std::nullopt;
}

// Version 2: frames from just past the header, the newest keep of those that hold together. A
// damaged frame costs only itself: the read goes on at the next whole frame.
std::vector<SnapshotPtr> read_frames(std::istream& in, std::uintmax_t size, std::size_t keep) {
    std::deque<SnapshotPtr> tail;
    std::uintmax_t pos = HEADER;
    std::size_t count = 0;
    std::uintmax_t budget = SCAN_CRC_BUDGET;
    while (size - pos >= FRAME_MIN) {
        char fh[FRAME_MIN];
        if (!in.read(fh, sizeof fh)) break;
        const std::uint32_t len = frame_len(fh, pos, size);
        auto s = std::make_shared<PackedSnapshot>();
        bool whole = false;
        if (len != 0) {
            read_head(fh, *s);
            s->data.resize(len - BODY_FIXED);
            if (!s->data.empty() &&
                !in.read(reinterpret_cast<char*>(s->data.data()), static_cast<std::streamsize>(s->data.size())))
                break;
            whole = crc_holds(fh, *s);
        }
        if (!whole) {
            const auto next = next_frame(in, pos, size, budget);
            if (!next) break;
            pos = *next;
            in.clear();
            in.seekg(static_cast<std::streamoff>(pos));
            continue;
        }
        pos += FRAME_HEAD + len;
        // Whole, yet no snapshot: a layout that does not match, or no readable time.
        if (!packed_head_ok(*s, s->data.size()) || !packed_layout_ok(*s) || !std::isfinite(s->t)) continue;
        if (++count > LIQ_MAX_RECORDS) return {};
        tail.push_back(std::move(s));
        if (tail.size() > keep) tail.pop_front();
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

}  // namespace

std::vector<SnapshotPtr> read_liq_stream(std::istream& in, std::uintmax_t size, std::size_t keep, int grid) {
    if (size < HEADER) return {};
    char head[HEADER];
    if (!in.read(head, HEADER) || std::memcmp(head, TAG, 4) != 0) return {};
    const std::uint32_t version = u32_at(head + 4);
    if (version == VERSION_1) return read_v1(in, size, u32_at(head + 8), keep, grid);
    if (version != VERSION || u32_at(head + 8) != 0) return {};
    return read_frames(in, size, keep);
}


bool liq_writable(const SnapshotPtr& p) { return p && std::isfinite(p->t); }

std::uint32_t liq_body_crc(const PackedSnapshot& s) {
    char head[BODY_FIXED];
    body_head(s, head);
    const std::uint32_t c = crc_add(0, reinterpret_cast<const unsigned char*>(head), BODY_FIXED);
    return crc_add(c, s.data.data(), s.data.size());
}

std::uintmax_t liq_frames_size(std::span<const SnapshotPtr> history) {
    std::uintmax_t n = 0;
    for (const SnapshotPtr& p : history)
        if (liq_writable(p)) n += FRAME_HEAD + BODY_FIXED + p->data.size();
    return n;
}

bool write_liq_header(std::FILE* f) {
    char head[HEADER];
    file_header(head);
    return std::fwrite(head, 1, HEADER, f) == HEADER;
}

bool write_liq_frames(std::FILE* f, std::span<const SnapshotPtr> history) {
    return put_frames(history, [f](const char* b, std::size_t n) { return std::fwrite(b, 1, n, f) == n; });
}

std::string encode_liq_hist(std::span<const SnapshotPtr> history) {
    std::string out(HEADER, '\0');
    file_header(out.data());
    out.reserve(HEADER + liq_frames_size(history));
    put_frames(history, [&](const char* b, std::size_t n) {
        out.append(b, n);
        return true;
    });
    return out;
}

std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes, int grid) {
    ViewBuf buf(bytes);
    std::istream in(&buf);
    return read_liq_stream(in, bytes.size(), LIQ_MAX_RECORDS, grid);
}

}  // namespace gex_glowmap::book
