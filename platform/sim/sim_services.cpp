/*
 * Plays the service control manager on the services table in sim.db. The public calls first ask
 * the machine for a planned fault, then check access or existence before they answer or change the
 * row. Starting and stopping only write a pending state with a countdown; query_status moves that
 * countdown on, so a caller has to poll until the target state appears.
 */
#include "sim/sim_services.hpp"

#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"

namespace pelvaro::platform::sim {

OsResult<ServiceHandle> SimServices::open_service(std::string_view name, ServiceAccess access) {
    if (auto f = m_.take_fault("service.open", name))
        return std::unexpected(*f);
    // Elevation is tested before the name, so a process without it gets access_denied even for a
    // service that does not exist.
    if (access == ServiceAccess::control && !process_is_elevated())
        return os_fail(win32::access_denied);
    if (!m_.service(name))
        return os_fail(win32::service_does_not_exist);
    return ServiceHandle{std::string(name), access};
}

OsResult<std::uint32_t> SimServices::query_status(const ServiceHandle& service) {
    if (auto f = m_.take_fault("service.query", service.name))
        return std::unexpected(*f);
    return guarded<std::uint32_t>([&]() -> OsResult<std::uint32_t> {
        return m_.with_db([&](sqlite3* db) -> OsResult<std::uint32_t> {
            WriteTransaction tx(db);
            Stmt s(db, "SELECT state,pending_left,pending_target FROM services WHERE name=?1");
            s.bind(1, service.name);
            if (!s.step())
                return os_fail(win32::service_does_not_exist);
            auto state = static_cast<std::uint32_t>(s.integer(0));
            auto left = s.integer(1);
            auto target = static_cast<std::uint32_t>(s.integer(2));
            bool pending = state == service_state::start_pending || state == service_state::stop_pending;
            // With pending_left at 2, two queries return the pending state while the count goes 2,
            // 1, 0, and the third stores and returns the target.
            if (pending && left == 0) {
                state = target;
                Stmt(db, "UPDATE services SET state=?2 WHERE name=?1")
                    .bind(1, service.name)
                    .bind(2, static_cast<std::int64_t>(state))
                    .run();
            } else if (pending && left > 0) {
                Stmt(db, "UPDATE services SET pending_left=pending_left-1 WHERE name=?1").bind(1, service.name).run();
            }
            tx.commit();
            return state;
        });
    });
}

OsResult<std::uint32_t> SimServices::query_start_type(const ServiceHandle& service) {
    if (auto f = m_.take_fault("service.config", service.name))
        return std::unexpected(*f);
    auto config = m_.service(service.name);
    if (!config)
        return os_fail(win32::service_does_not_exist);
    return config->start_type;
}

OsResult<ServiceConfig> SimServices::controlled(const ServiceHandle& service, std::string_view fault) {
    if (auto f = m_.take_fault(fault, service.name))
        return std::unexpected(*f);
    // The access asked for at open time counts here, so a handle opened for less cannot start or
    // stop anything.
    if (service.access != ServiceAccess::control)
        return os_fail(win32::access_denied);
    auto config = m_.service(service.name);
    if (!config)
        return os_fail(win32::service_does_not_exist);
    return *config;
}

OsResult<void> SimServices::start_service(const ServiceHandle& service) {
    auto config = controlled(service, "service.start");
    if (!config)
        return std::unexpected(config.error());
    if (config->start_type == service_start::disabled)
        return os_fail(win32::service_disabled);
    // A start is refused in every state but stopped, so one that is still pending also gets
    // service_already_running.
    if (config->state != service_state::stopped)
        return os_fail(win32::service_already_running);
    return transition(service.name, service_state::start_pending, service_state::running, config->start_polls);
}

OsResult<void> SimServices::stop_service(const ServiceHandle& service) {
    auto config = controlled(service, "service.stop");
    if (!config)
        return std::unexpected(config.error());
    // Only stopped is refused: a stop during start_pending replaces the pending start, and one
    // during stop_pending begins the countdown again.
    if (config->state == service_state::stopped)
        return os_fail(win32::service_not_active);
    return transition(service.name, service_state::stop_pending, service_state::stopped, config->stop_polls);
}

// Sets state, countdown and target in one statement, so they always belong together. With polls at
// 0 the pending state is still written, and the first query_status returns the target.
OsResult<void> SimServices::transition(const std::string& name, std::uint32_t pending, std::uint32_t target,
                                       int polls) {
    return guarded<void>([&]() -> OsResult<void> {
        m_.with_db([&](sqlite3* db) {
            Stmt(db, "UPDATE services SET state=?2,pending_left=?3,pending_target=?4 WHERE name=?1")
                .bind(1, name)
                .bind(2, static_cast<std::int64_t>(pending))
                .bind(3, static_cast<std::int64_t>(polls))
                .bind(4, static_cast<std::int64_t>(target))
                .run();
        });
        m_.note_change();
        return {};
    });
}

} // namespace pelvaro::platform::sim
