/*
 * Builds the heartbeat's JSON line and writes it at a limited pace. write_status checks the
 * throttle first, then gives failures_ a closure that builds the text with status_json and passes
 * it to the retrying atomic write. Since the text is built inside that closure, a throttled call
 * runs no age query.
 */
#include "desk1/chart/heartbeat.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <system_error>

#include "common/atomic_file.h"
#include "common/format.h"
#include "common/json.h"

namespace gex_glowmap {

std::string status_json(double wall_now, const StatusInputs& in) {
    std::optional<double> fa, ba;
    try {
        // Both queries finish before either result is stored, and an unset function counts as no
        // age.
        std::optional<double> f = in.feed_age ? in.feed_age() : std::nullopt;
        std::optional<double> b = in.book_age ? in.book_age() : std::nullopt;
        fa = f;
        ba = b;
    } catch (...) {
        fa.reset();
        ba.reset();
    }
    common::JsonDocument doc;
    doc.SetObject();
    auto& a = doc.GetAllocator();
    const auto number = [](std::optional<double> v, bool round) {
        common::JsonValue out;
        if (v && std::isfinite(*v)) out.SetDouble(round ? common::round_to(*v, 1) : *v);
        return out;
    };
    const std::tm tm = common::local_time(wall_now);
    common::set_member(doc, "ts", common::json_string(fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec), a), a);
    common::set_member(doc, "feed_age_s", number(fa, true), a);
    common::set_member(doc, "book_age_s", number(ba, true), a);
    common::set_member(doc, "px", number(in.px, false), a);
    common::set_member(doc, "regime", in.regime ? common::json_string(*in.regime, a) : common::JsonValue(), a);
    common::set_member(doc, "mode", common::json_string("terminal", a), a);
    return common::to_json(doc);
}

// The clock is kept by reference and must outlive this object; an empty writer is replaced by the
// common atomic write.
StatusWriter::StatusWriter(std::filesystem::path target, const common::Clock& clock, Writer writer, Tell tell)
    : target_(std::move(target)),
      clock_(clock),
      writer_(writer ? std::move(writer) : Writer(common::atomic_write)),
      tell_(std::move(tell)) {}

bool StatusWriter::write_status(const StatusInputs& in) {
    // Monotonic time drives the throttle, so a change of the system clock cannot stretch or
    // shorten it.
    const double now = clock_.monotonic();
    if (_status_t && now - *_status_t < STATUS_EVERY_S) return false;
    _status_t = now;
    return failures_.attempt(
        target_,
        [&] { common::atomic_write_retry(target_, status_json(clock_.now(), in), clock_, STATUS_RETRY_S, writer_); },
        tell_);
}

}  // namespace gex_glowmap
