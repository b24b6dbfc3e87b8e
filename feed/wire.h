#pragma once
// The bridge stream's framing and its lenient field rules (internal to the client).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace bridge_feed::wire {

// Deepest nesting of a line's JSON value (the message object is level 1). The stream's messages
// nest three levels; anything deeper than this is dropped whole.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Parses one line: UTF-8 checked, NaN/Infinity literals accepted, nesting bounded by
// MAX_JSON_DEPTH. Throws common::JsonError.
common::JsonDocument parse_line(std::string_view line);
// The calling thread's parser with parse_line's rules: its value lives until its next parse.
common::JsonLineParser& line_parser();

// True when the line holds nothing but blanks, tabs, CR, VT or FF.
bool is_blank(std::string_view line);

// Python-like truthiness of a member (absent is false).
bool truthy(const common::JsonValue* v);

// A number or a text holding a decimal number; nullopt for anything else. May be non-finite.
std::optional<double> as_number(const common::JsonValue& v);

// The stream's "empty" values (absent, null, false, "") read as 0; numbers and numeric text as
// their value. Throws FieldError for anything else.
double num_or_zero(const common::JsonValue* v, std::string_view key);

// A required number: absent or not a number (null included) throws FieldError.
double num_required(const common::JsonValue* v, std::string_view key);

// Throws FieldError unless x is finite: a field that may never be stored as NaN or infinite.
double finite(double x, std::string_view key);

// Plausible magnitudes, far above any market. A value beyond its bound is unusable exactly as a
// non-finite one is, so that no sum or product over stored values can overflow.
inline constexpr double MAX_PRICE = 1e9;   // |price|: prints, levels, bars, strikes, bids, asks, spots
inline constexpr double MAX_SIZE = 1e9;    // |size|: prints, levels, bar volumes, open interest
inline constexpr double MAX_EPOCH = 1e11;  // |stamp| in epoch seconds (the year 5138)
inline constexpr double MIN_PRICE = 1e-9;  // smallest usable basket price: basket moves are price ratios

// True when x is finite and |x| <= bound.
inline bool within(double x, double bound) { return x >= -bound && x <= bound; }
// x when within(x, bound), else FieldError naming the key.
double bounded(double x, double bound, std::string_view key);
// A print size: 0 <= x <= MAX_SIZE, else FieldError naming the key.
double print_size(double x, std::string_view key);

// The text form of a member: a text itself, a number in decimal, "None" when absent or null.
std::string text_form(const common::JsonValue* v);
// text_form of a key field, refused with TextTooLong (before any copy) when longer than max_bytes.
std::string key_text(const common::JsonValue* v, std::string_view key, std::size_t max_bytes);

// Cuts a byte stream into lines. A line longer than MAX_LINE_BYTES is dropped up to and
// including its line feed; the bytes after a connection's last line feed are discarded by reset.
class LineCutter {
public:
    void reset() {
        buf_.clear();
        skipping_ = false;
    }
    // Calls on_line for every complete, non-blank line in the new bytes, in order.
    template <class F>
    void feed(const char* data, std::size_t n, F&& on_line);
    std::size_t buffered() const { return buf_.size(); }

private:
    std::string buf_;
    bool skipping_ = false;  // inside an over-long line
};

}  // namespace bridge_feed::wire

#include "feed/bridge_feed.h"

namespace bridge_feed::wire {

template <class F>
void LineCutter::feed(const char* data, std::size_t n, F&& on_line) {
    std::string_view in(data, n);
    if (skipping_) {
        const auto lf = in.find('\n');
        if (lf == std::string_view::npos) return;
        skipping_ = false;
        in.remove_prefix(lf + 1);
    }
    auto emit = [&](std::string_view line) {
        if (line.size() <= MAX_LINE_BYTES && !is_blank(line)) on_line(line);
    };
    // A line begun in an earlier receive is finished in the buffer; the lines after it are cut
    // straight from the new bytes, and only the unfinished tail is kept.
    if (!buf_.empty()) {
        const auto lf = in.find('\n');
        if (lf == std::string_view::npos) {
            buf_.append(in);
            if (buf_.size() > MAX_LINE_BYTES) {
                buf_.clear();
                skipping_ = true;
            }
            return;
        }
        if (buf_.size() + lf <= MAX_LINE_BYTES) {
            buf_.append(in.data(), lf);
            emit(buf_);
        }
        buf_.clear();
        in.remove_prefix(lf + 1);
    }
    std::size_t start = 0;
    for (std::size_t lf = in.find('\n'); lf != std::string_view::npos; lf = in.find('\n', start)) {
        emit(in.substr(start, lf - start));
        start = lf + 1;
    }
    in.remove_prefix(start);
    if (in.size() > MAX_LINE_BYTES) {
        skipping_ = true;
        return;
    }
    buf_.assign(in);
}

}  // namespace bridge_feed::wire
