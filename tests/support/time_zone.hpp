#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pelvaro::test {

// Sets the process's local time zone (a POSIX TZ text, no zone files needed) while it lives.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Central European time with its summer rule.
inline constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace pelvaro::test
