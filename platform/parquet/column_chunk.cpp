/*
 * Decodes one column chunk into the caller's array of doubles and a parallel array of validity
 * bytes. read_column_chunk walks the pages in file order, bounds and expands each body it needs,
 * and hands it to ChunkDecoder, which carries the dictionary and the count of filled rows from
 * page to page. A dictionary page must come before any page that fills rows. The scratch buffers
 * are reused, so an expanded page lasts only until the next expansion. Inconsistent sizes or
 * counts throw ParquetError, and an encoding not handled here throws Unsupported.
 */
#include "platform/parquet/column_chunk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/parquet/decompress.h"

namespace tarsel_parquet::detail {

namespace {

// A borrowed view that owns nothing: it is valid only as long as the chunk or scratch buffer
// behind it is unchanged.
struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The page's bytes after decompression: the input itself when nothing is compressed.
Span expand(std::int32_t codec, Span in, std::int64_t declared, std::size_t max_decoded,
            std::vector<std::uint8_t>& buffer) {
    // Tested before the cast, which would turn -1 into a huge size.
    if (declared < 0) throw ParquetError("negative page size");
    const auto size = static_cast<std::size_t>(declared);
    if (static_cast<Codec>(codec) == Codec::Uncompressed) {
        if (size != in.size) throw ParquetError("uncompressed page of the wrong size");
        return in;
    }
    // Both limits come before the resize, so a small page declaring a huge size is refused without
    // allocating for it.
    if (size > max_decoded || size > max_expansion(codec, in.size))
        throw ParquetError("page claims more data than the file can hold");
    buffer.resize(size);
    decompress(codec, in.data, in.size, buffer.data(), size);
    return {buffer.data(), size};
}

// Builds a little-endian value byte by byte, so neither alignment nor host byte order matters: 06
// 00 00 00 gives 6.
std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Rows below filled_ are written and filled_ never passes t_.rows. The target and scratch are held
// by reference and must outlive the decoder.
class ChunkDecoder {
public:
    ChunkDecoder(const ChunkTarget& t, ChunkScratch& s) : t_(t), s_(s) {}

    void dictionary_page(Span page, const DictionaryPageHeader& h) {
        if (have_dictionary_ || filled_ > 0) throw ParquetError("dictionary page out of place");
        const auto enc = static_cast<Encoding>(h.encoding);
        if (enc != Encoding::Plain && enc != Encoding::PlainDictionary)
            throw Unsupported("dictionary encoding " + encoding_name(h.encoding));
        if (h.num_values < 0) throw ParquetError("negative dictionary size");
        const auto n = static_cast<std::size_t>(h.num_values);
        // Dividing avoids the overflow that n times the width could have: a 10-byte page of 4-byte
        // values holds at most 2.
        if (n > page.size / plain_width(t_.form.type))
            throw ParquetError("dictionary page holds fewer values than it declares");
        s_.dictionary.resize(n);
        decode_plain(t_.form, page.data, page.size, n, s_.dictionary.data());
        have_dictionary_ = true;
    }

    // `levels` holds the definition levels (or is empty for a required column), `values` the
    // encoded values of the page's non-null entries.
    void data_page(std::size_t num_values, Span levels, bool levels_from_v1, Span values, std::int32_t encoding) {
        // Keeps the writes below inside the caller's arrays; the subtraction cannot wrap because
        // filled_ stays within rows.
        if (num_values > t_.rows - filled_) throw ParquetError("page holds more values than its row group");
        std::size_t present = num_values;
        if (t_.max_def > 0) {
            if (levels_from_v1) {
                if (levels.size < 4) throw ParquetError("truncated definition levels");
                const std::uint32_t len = load_u32(levels.data);
                if (len > levels.size - 4) throw ParquetError("truncated definition levels");
                const Span rle{levels.data + 4, len};
                // Taken before levels is overwritten, since both views start from levels.data. In
                // a 20-byte page with len 3, the levels are bytes 4 to 6 and the values the 13
                // bytes from 7 on.
                values = {levels.data + 4 + len, levels.size - 4 - len};
                levels = rle;
            }
            s_.levels.resize(num_values);
            // Levels are read one bit wide: 1 marks a present entry, 0 a null. The count of ones
            // is how many values the page really stores.
            decode_hybrid(levels.data, levels.size, 1, num_values, 1, s_.levels.data());
            present = static_cast<std::size_t>(std::count(s_.levels.begin(), s_.levels.end(), 1u));
        } else if (levels_from_v1) {
            // A required column stores no levels, so the whole page is values.
            values = levels;
        }

        // Values are decoded into scratch first, so a throw here leaves this page's output rows
        // untouched.
        s_.decoded.resize(present);
        decode_values(values, present, encoding);

        double* out = t_.values + filled_;
        unsigned char* ok = t_.valid + filled_;
        if (t_.max_def == 0) {
            std::copy(s_.decoded.begin(), s_.decoded.end(), out);
            std::fill(ok, ok + num_values, static_cast<unsigned char>(1));
        } else {
            // Spreads the packed values over the rows: levels 1, 0, 1 with values 5, 7 give 5,
            // NaN, 7 and validity 1, 0, 1.
            std::size_t k = 0;
            for (std::size_t i = 0; i < num_values; ++i) {
                if (s_.levels[i]) {
                    out[i] = s_.decoded[k++];
                    ok[i] = 1;
                } else {
                    // NaN is only a filler; the validity byte is what tells a null from a stored
                    // NaN.
                    out[i] = std::numeric_limits<double>::quiet_NaN();
                    ok[i] = 0;
                }
            }
        }
        filled_ += num_values;
    }

    std::size_t filled() const { return filled_; }

private:
    void decode_values(Span values, std::size_t count, std::int32_t encoding) {
        switch (static_cast<Encoding>(encoding)) {
            case Encoding::Plain: decode_plain(t_.form, values.data, values.size, count, s_.decoded.data()); return;
            case Encoding::PlainDictionary:
            case Encoding::RleDictionary: {
                if (!have_dictionary_) throw ParquetError("dictionary-encoded page without a dictionary");
                // An all-null page needs no index bytes and may even go with an empty dictionary,
                // so this comes before the checks below.
                if (count == 0) return;
                if (values.size < 1) throw ParquetError("truncated dictionary indices");
                // Also keeps size() - 1 below from wrapping around.
                if (s_.dictionary.empty()) throw ParquetError("dictionary index out of range");
                // The first byte gives the bit width of the indices that follow.
                const int width = values.data[0];
                s_.indices.resize(count);
                decode_hybrid(values.data + 1, values.size - 1, width, count,
                              static_cast<std::uint32_t>(s_.dictionary.size() - 1), s_.indices.data());
                // No bounds check here: the largest valid index was handed to decode_hybrid as its
                // limit.
                for (std::size_t i = 0; i < count; ++i) s_.decoded[i] = s_.dictionary[s_.indices[i]];
                return;
            }
            case Encoding::DeltaBinaryPacked:
                if (t_.form.type != PhysicalType::Int32 && t_.form.type != PhysicalType::Int64)
                    throw Unsupported("encoding DELTA_BINARY_PACKED on " + type_name(t_.form.type));
                decode_delta_binary_packed(t_.form, values.data, values.size, count, s_.decoded.data());
                return;
            case Encoding::ByteStreamSplit:
                if (t_.form.type == PhysicalType::Int96)
                    throw Unsupported("encoding BYTE_STREAM_SPLIT on " + type_name(t_.form.type));
                decode_byte_stream_split(t_.form, values.data, values.size, count, s_.decoded.data());
                return;
            default: throw Unsupported("encoding " + encoding_name(encoding));
        }
    }

    const ChunkTarget& t_;
    ChunkScratch& s_;
    bool have_dictionary_ = false;
    std::size_t filled_ = 0;
};

}  // namespace

void read_column_chunk(const std::uint8_t* data, std::size_t size, std::int32_t codec, std::size_t max_decoded,
                       const ChunkTarget& target, ChunkScratch& scratch) {
    ChunkDecoder decoder(target, scratch);
    std::size_t pos = 0;
    // The row count ends the loop, not the byte count: bytes after the last needed page are not
    // read, and a target of zero rows parses nothing.
    while (decoder.filled() < target.rows) {
        if (pos >= size) throw ParquetError("column chunk ends before its values");
        const PageHeader h = parse_page_header(data + pos, size - pos);
        pos += h.header_size;
        if (h.compressed_page_size < 0 || static_cast<std::size_t>(h.compressed_page_size) > size - pos)
            throw ParquetError("page runs past its column chunk");
        const Span raw{data + pos, static_cast<std::size_t>(h.compressed_page_size)};
        pos += raw.size;

        switch (static_cast<PageType>(h.type)) {
            case PageType::Dictionary: {
                if (!h.dictionary) throw ParquetError("dictionary page without its header");
                // The expanded bytes may be overwritten by the next page, as the decoded entries
                // live in a scratch buffer of their own.
                decoder.dictionary_page(expand(codec, raw, h.uncompressed_page_size, max_decoded, scratch.page),
                                        *h.dictionary);
                break;
            }
            case PageType::Data: {
                if (!h.data) throw ParquetError("data page without its header");
                if (h.data->num_values < 0) throw ParquetError("negative value count");
                if (target.max_def > 0 && static_cast<Encoding>(h.data->definition_level_encoding) != Encoding::Rle)
                    throw Unsupported("definition level encoding " +
                                      encoding_name(h.data->definition_level_encoding));
                // In this page version levels and values are compressed together, so the page is
                // expanded whole and data_page splits it.
                const Span page = expand(codec, raw, h.uncompressed_page_size, max_decoded, scratch.page);
                decoder.data_page(static_cast<std::size_t>(h.data->num_values), page, true, {}, h.data->encoding);
                break;
            }
            case PageType::DataV2: {
                if (!h.data_v2) throw ParquetError("data page without its header");
                const DataPageHeaderV2& d = *h.data_v2;
                if (d.num_values < 0 || d.num_nulls < 0 || d.num_nulls > d.num_values ||
                    d.definition_levels_byte_length < 0 || d.repetition_levels_byte_length != 0)
                    throw ParquetError("inconsistent data page header");
                const auto def_len = static_cast<std::size_t>(d.definition_levels_byte_length);
                if (def_len > raw.size || h.uncompressed_page_size < d.definition_levels_byte_length)
                    throw ParquetError("definition levels run past their page");
                // Here the levels sit uncompressed ahead of the values and count in both page
                // sizes. With 100 stored bytes, 250 declared and 10 of levels, a 90-byte body
                // expands to 240.
                const Span levels{raw.data, def_len};
                const Span body{raw.data + def_len, raw.size - def_len};
                const std::int64_t body_size = std::int64_t{h.uncompressed_page_size} - d.definition_levels_byte_length;
                // An uncompressed body still goes through expand, which checks that its stored and
                // declared sizes agree.
                const Span values = d.is_compressed ? expand(codec, body, body_size, max_decoded, scratch.page)
                                                    : expand(static_cast<std::int32_t>(Codec::Uncompressed), body,
                                                             body_size, max_decoded, scratch.page);
                decoder.data_page(static_cast<std::size_t>(d.num_values), levels, false, values, d.encoding);
                break;
            }
            // Skipping is enough, because pos already stands past the page body.
            default: break;  // index pages and unknown kinds carry nothing this reader needs
        }
    }
}

}  // namespace tarsel_parquet::detail
