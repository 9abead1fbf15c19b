/*
 * Lets callers look up, query, start and stop system services through an abstract interface. A
 * service is opened by name first, and the handle from that call goes into the others. The handle
 * is plain data, a name and the access asked for, and the interface has no call to close it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// SERVICE_* state numbers.
namespace service_state {
inline constexpr std::uint32_t stopped = 1;
inline constexpr std::uint32_t start_pending = 2;
inline constexpr std::uint32_t stop_pending = 3;
inline constexpr std::uint32_t running = 4;
inline constexpr std::uint32_t paused = 7;
} // namespace service_state

namespace service_start {
// These overlap with the state numbers: 2 is automatic here but start_pending as a state, so a
// start type must not be compared with service_state.
inline constexpr std::uint32_t automatic = 2;
inline constexpr std::uint32_t demand = 3;
inline constexpr std::uint32_t disabled = 4;
} // namespace service_start

enum class ServiceAccess { query, control };

struct ServiceHandle {
    std::string name;
    ServiceAccess access = ServiceAccess::query;
};

class Services {
public:
    virtual ~Services() = default;
    // A missing service fails with service_does_not_exist; control access needs elevation.
    virtual OsResult<ServiceHandle> open_service(std::string_view name, ServiceAccess access) = 0;
    virtual OsResult<std::uint32_t> query_status(const ServiceHandle& service) = 0;
    virtual OsResult<std::uint32_t> query_start_type(const ServiceHandle& service) = 0;
    virtual OsResult<void> start_service(const ServiceHandle& service) = 0;
    virtual OsResult<void> stop_service(const ServiceHandle& service) = 0;
};

} // namespace pelvaro::platform
