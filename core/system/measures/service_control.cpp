/*
 * Reads the state of a Windows service and starts or stops it through the machine's service
 * interface. Both tasks first open the service by name, and a service that does not exist is told
 * apart from a failing call. A start or stop request only begins the change, so the status is then
 * polled until the wanted state is reached or the polls run out.
 */
#include "core/system/measures/service_control.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {

namespace state = platform::service_state;

Result<std::optional<platform::ServiceHandle>> open_service(std::string_view name, platform::ServiceAccess access) {
    auto service = platform::machine().services().open_service(name, access);
    if (service)
        return std::optional<platform::ServiceHandle>(std::move(*service));
    // Only a plain Win32 code is compared, since the same number as an HRESULT would mean
    // something else.
    if (!service.error().is_hresult && service.error().code == platform::win32::service_does_not_exist)
        return std::optional<platform::ServiceHandle>();
    return base::fail(windows_error(service.error()));
}

Result<std::uint32_t> query_service_status(const platform::ServiceHandle& service) {
    auto status = platform::machine().services().query_status(service);
    if (!status)
        return base::fail(windows_error(status.error()));
    return *status;
}

Result<ServiceState> read_service_state(std::string_view name) {
    auto service = TRY(open_service(name, platform::ServiceAccess::query));
    if (!service)
        return ServiceState::unavailable;
    // States in between, such as start pending, count as running too.
    if (TRY(query_service_status(*service)) != state::stopped)
        return ServiceState::running;
    // The start type matters only for a stopped service; if it cannot be read, the service counts
    // as stopped.
    auto start_type = platform::machine().services().query_start_type(*service);
    if (start_type && *start_type == platform::service_start::disabled)
        return ServiceState::unavailable;
    return ServiceState::stopped;
}

Result<void> set_service_running(std::string_view name, bool running, const base::Clock& clock,
                                 std::chrono::milliseconds interval) {
    auto service = TRY(open_service(name, platform::ServiceAccess::control));
    if (!service)
        return base::fail(base::message_error("Der Dienst ist nicht installiert."));
    const std::uint32_t wanted = running ? state::running : state::stopped;
    // Windows answers the start of a running service with an error, so no request is sent then.
    if (TRY(query_service_status(*service)) == wanted)
        return {};

    auto& services = platform::machine().services();
    auto sent = running ? services.start_service(*service) : services.stop_service(*service);
    if (!sent)
        return base::fail(windows_error(sent.error()));

    // With the default interval of 250 ms the 60 polls wait about 15 seconds in all. The query
    // comes before the sleep, so a quick service costs no wait.
    for (int poll = 0; poll < kServicePolls; ++poll) {
        if (TRY(query_service_status(*service)) == wanted)
            return {};
        clock.sleep_for(interval);
    }
    return base::fail(base::message_error("Der Dienst hat nicht rechtzeitig reagiert."));
}

} // namespace pelvaro::system
