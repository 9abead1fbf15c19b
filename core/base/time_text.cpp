/*
 * Turns a wall-clock instant into local calendar text. Both formatters go through local_tm, which
 * floors to whole seconds and asks localtime_r for the calendar fields and the offset of that
 * instant.
 */
#include "core/base/time_text.hpp"

#include <ctime>

#include <fmt/format.h>

namespace pelvaro::base {

namespace {

std::tm local_tm(WallTime time) {
    // floor, not truncation towards zero: 12:00:00.999 stays 12:00:00, also before 1970
    auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

std::string format_rfc3339_local(WallTime time) {
    const std::tm local = local_tm(time);
    // tm_gmtoff is in seconds east of UTC. The sign is taken off first, as the division into hours
    // would lose it below one hour: -1800 gives -30 minutes, printed as -00:30.
    long offset_minutes = local.tm_gmtoff / 60;
    char sign = offset_minutes < 0 ? '-' : '+';
    if (offset_minutes < 0)
        offset_minutes = -offset_minutes;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset_minutes / 60,
                       offset_minutes % 60);
}

std::string now_rfc3339(const Clock& clock) {
    return format_rfc3339_local(clock.wall_now());
}

std::string format_local(WallTime time, const char* strftime_format) {
    const std::tm local = local_tm(time);
    char text[64];
    // strftime returns 0 when the text and its terminator do not fit, which gives an empty string.
    const std::size_t length = std::strftime(text, sizeof text, strftime_format, &local);
    return std::string(text, length);
}

} // namespace pelvaro::base
