#pragma once
// Desk 1's heartbeat file for an outside watchdog: one JSON line with the time of day, the
// bridge feed's and book's ages, the last close, the gamma regime and "terminal", written at
// most every STATUS_EVERY_S through an atomic replace.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "common/clock.h"

namespace gex_glowmap {

inline constexpr double STATUS_EVERY_S = 20.0;
inline constexpr double STATUS_RETRY_S = 0.1;  // wait before the one retry of a refused replace

// What one record reads; each query may throw.
struct StatusInputs {
    std::function<std::optional<double>()> feed_age;  // nullopt: the bridge client is not running
    std::function<std::optional<double>()> book_age;
    std::optional<double> px;      // the newest close; nullopt without bars
    std::optional<std::string> regime;  // nullopt while the levels are empty
};

// The record's one-line JSON text at local time of day `wall_now` (ages rounded to one decimal;
// a failing age query nulls both ages; non-finite numbers are written as null).
std::string status_json(double wall_now, const StatusInputs& in);

class StatusWriter {
public:
    // Replaces the target whole or throws; a refused replacement throws std::system_error with
    // the permission error's code.
    using Writer = std::function<void(const std::filesystem::path&, std::string_view)>;

    // tell: the line of a first failed write (a directory in the way, a full disk), once until
    // one succeeds.
    using Tell = std::function<void(const std::string&)>;

    StatusWriter(std::filesystem::path target, const common::Clock& clock, Writer writer = {}, Tell tell = {});

    // The throttled write. True when the file was replaced. The stamp is set before the work, so
    // a failed attempt also waits STATUS_EVERY_S; every failure is swallowed.
    bool write_status(const StatusInputs& in);

    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path target_;
    const common::Clock& clock_;
    Writer writer_;
    Tell tell_;
    common::WriteFailureOnce failures_;
    std::optional<double> _status_t;  // monotonic time of the last attempt past the throttle
};

}  // namespace gex_glowmap
