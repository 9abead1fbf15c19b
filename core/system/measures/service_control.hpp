#pragma once

#include <optional>
#include <string_view>

#include "core/base/clock.hpp"
#include "core/base/result.hpp"
#include "pelvaro/platform/services.hpp"

namespace pelvaro::system {

using base::Result;

enum class ServiceState { stopped, running, unavailable };

// None when the service does not exist.
Result<std::optional<platform::ServiceHandle>> open_service(std::string_view name, platform::ServiceAccess access);
Result<std::uint32_t> query_service_status(const platform::ServiceHandle& service);

Result<ServiceState> read_service_state(std::string_view name);

inline constexpr int kServicePolls = 60;
inline constexpr std::chrono::milliseconds kServicePollInterval{250};

// Starts or stops the service and waits until it is there: 60 status queries, `interval` apart.
Result<void> set_service_running(std::string_view name, bool running, const base::Clock& clock = base::system_clock(),
                                 std::chrono::milliseconds interval = kServicePollInterval);

} // namespace pelvaro::system
