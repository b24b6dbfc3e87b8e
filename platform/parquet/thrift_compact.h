#pragma once
// Bounds-checked reader of the Thrift compact protocol, the encoding of Parquet's footer and page
// headers. Every read checks the remaining bytes; every failure throws ParquetError.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarsel_parquet::detail {

enum class TType : std::uint8_t {
    Stop = 0,
    BoolTrue = 1,
    BoolFalse = 2,
    Byte = 3,
    I16 = 4,
    I32 = 5,
    I64 = 6,
    Double = 7,
    Binary = 8,
    List = 9,
    Set = 10,
    Map = 11,
    Struct = 12,
};

struct FieldHeader {
    TType type = TType::Stop;
    std::int16_t id = 0;
    // For a bool field the value rides in the header.
    bool bool_value = false;
};

struct ListHeader {
    TType elem = TType::Stop;
    std::size_t size = 0;
};

class CompactReader {
public:
    CompactReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size), begin_(data) {}

    std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

    // Fields of one struct: call begin_struct, then next_field until it gives Stop, then end_struct.
    void begin_struct();
    FieldHeader next_field();
    void end_struct();

    ListHeader read_list_header();
    std::int32_t read_i32();
    std::int64_t read_i64();
    std::string read_string();
    bool read_bool_element();  // a bool inside a list: one byte
    void skip(TType type);

private:
    std::uint8_t byte();
    std::uint64_t varint();
    void enter();

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    const std::uint8_t* begin_;
    std::int16_t last_id_[64] = {};
    int depth_ = 0;
};

}  // namespace tarsel_parquet::detail
