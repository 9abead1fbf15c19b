/*
 * Checks how instants are turned into local time text, with the UTC offset in numbers or in a
 * caller's format. A scoped time zone is set before the formatting calls, so the results don't
 * depend on the machine's own zone. A fake clock stands in where the current time would make the
 * result vary.
 */
#include "core/base/time_text.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::base {
namespace {

using namespace std::chrono;

// 2024-05-01T16:30:05Z
const WallTime kInstant = WallTime(seconds(1714581005));

TEST(TimeText, LocalTimeWithNumericOffset) {
    struct Case {
        const char* tz;
        const char* expected;
    };
    // A POSIX zone string counts hours west of Greenwich as positive, so 3:30 gives the offset
    // -03:30.
    const Case cases[] = {
        {"UTC0", "2024-05-01T16:30:05+00:00"},
        {test::kBerlin, "2024-05-01T18:30:05+02:00"},
        {"<-0330>3:30", "2024-05-01T13:00:05-03:30"},
    };
    for (const auto& c : cases) {
        test::ScopedTimeZone zone(c.tz);
        EXPECT_EQ(format_rfc3339_local(kInstant), c.expected) << c.tz;
    }
}

// One millisecond before 1970 belongs to second -1; cutting towards zero would give
// 1970-01-01T00:00:00.
TEST(TimeText, CutsTheFractionOfTheSecond) {
    test::ScopedTimeZone zone("UTC0");
    // 12:00:00.999 gives 00 seconds, not 01
    auto noon = WallTime(seconds(1714564800)) + milliseconds(999);
    EXPECT_EQ(format_rfc3339_local(noon), "2024-05-01T12:00:00+00:00");
    test::FakeClock clock(noon);
    EXPECT_EQ(now_rfc3339(clock), "2024-05-01T12:00:00+00:00");
    // before 1970 the fraction is cut downwards too
    EXPECT_EQ(format_rfc3339_local(WallTime(milliseconds(-1))), "1969-12-31T23:59:59+00:00");
}

TEST(TimeText, FileNamesInLocalTime) {
    test::ScopedTimeZone zone(test::kBerlin);
    EXPECT_EQ(format_local(kInstant, "%Y%m%d-%H%M%S"), "20240501-183005");
    EXPECT_EQ(format_local(kInstant, "%Y-%m-%d"), "2024-05-01");
}

TEST(TimeText, OffsetFollowsTheInstant) {
    test::ScopedTimeZone zone(test::kBerlin);
    // 12:00 UTC in January is 13:00 in Berlin, while the May instant above is two hours ahead.
    EXPECT_EQ(format_rfc3339_local(WallTime(seconds(1704110400))), "2024-01-01T13:00:00+01:00");
    // 19 characters for date and time and 6 for the offset; the real clock's value can't be
    // compared.
    EXPECT_EQ(now_rfc3339().size(), 25u);
}

} // namespace
} // namespace pelvaro::base
