#pragma once

// The services: their state and start type in sim.db; a start or stop may stay pending.

#include <string>

#include "pelvaro/platform/services.hpp"

namespace pelvaro::platform::sim {

class SimMachine;
struct ServiceConfig;

class SimServices final : public Services {
public:
    explicit SimServices(SimMachine& m) : m_(m) {}

    OsResult<ServiceHandle> open_service(std::string_view name, ServiceAccess access) override;

    // A pending transition counts down one query at a time and then arrives.
    OsResult<std::uint32_t> query_status(const ServiceHandle& service) override;
    OsResult<std::uint32_t> query_start_type(const ServiceHandle& service) override;
    OsResult<void> start_service(const ServiceHandle& service) override;
    OsResult<void> stop_service(const ServiceHandle& service) override;

private:
    // The service's record once a control request may act on it: its fault, the access, the name.
    OsResult<ServiceConfig> controlled(const ServiceHandle& service, std::string_view fault);
    OsResult<void> transition(const std::string& name, std::uint32_t pending, std::uint32_t target, int polls);

    SimMachine& m_;
};

} // namespace pelvaro::platform::sim
