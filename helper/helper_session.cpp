/*
 * Runs the helper's single session with the program that started it. The two arguments, a pipe
 * identifier and a process id, are checked before a request is read from the pipe. The items are
 * then applied in turn, and one response line goes back. Failures of single items travel in that
 * response, while the exit code only tells whether the session itself worked.
 */
#include "helper/helper_session.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/system/measures/measures.hpp"
#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::helper {
namespace {

bool is_pipe_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace

Result<void> apply_allowed_item(std::string_view id, const system::MeasureValue& value,
                                std::chrono::milliseconds service_poll) {
    // The request names the measures, so this limits the helper to those that need admin rights;
    // other ids are refused before anything is applied.
    if (!system::measure_needs_admin(id))
        return base::fail(base::message_error("Diese Änderung ist im Admin-Helfer nicht erlaubt."));
    return system::apply_measure(id, value, service_poll);
}

std::vector<std::optional<std::string>> apply_request_items(const std::vector<system::HelperItem>& items,
                                                            std::chrono::milliseconds service_poll) {
    std::vector<std::optional<std::string>> results;
    // Gives one result per item in request order, nullopt meaning success. A failed item doesn't
    // stop the ones after it.
    for (const auto& [id, value] : items) {
        auto applied = apply_allowed_item(id, value, service_poll);
        results.push_back(applied ? std::nullopt
                                  : std::optional<std::string>(base::format_core_error(applied.error())));
    }
    return results;
}

Result<void> run_helper_session(const std::vector<std::string>& arguments, std::chrono::milliseconds service_poll) {
    if (arguments.size() != 2)
        return base::fail(base::message_error("Dieses Programm wird von Pelvaro gestartet."));
    // 32 hex digits leave no room for separators or other characters that would alter the pipe
    // name built from it.
    if (!is_pipe_id(arguments[0]))
        return base::fail(base::message_error("Ungültige Kennung."));

    auto pipe = platform::open_pipe(system::helper_pipe_name(arguments[0]));
    if (!pipe)
        return base::fail(system::os_io_error(pipe.error()));
    // The process at the other end must be the one named on the command line. This is settled
    // before reading, so a request from another process is never parsed.
    auto server = (*pipe)->peer_pid();
    if (!server)
        return base::fail(system::windows_error(server.error()));
    // byte for byte: a leading zero or a blank is another text
    if (std::to_string(*server) != arguments[1])
        return base::fail(base::message_error("Die Anfrage stammt nicht von Pelvaro."));

    auto line = TRY(system::read_line(**pipe));
    auto items = TRY(system::parse_request(line));
    // Pelvaro shows the answers; a helper that just ended would only tell it "unerwartet beendet".
    if (auto opened = platform::open_machine(); !opened) {
        // Each item gets the same error, so the response has as many entries as the request. The
        // machine is therefore opened only after parsing, when the number of items is known.
        std::vector<std::optional<std::string>> results(items.size(), opened.error());
        TRY(system::write_line(**pipe, system::response_line(results)));
        return base::fail(base::message_error(opened.error()));
    }
    auto results = apply_request_items(items, service_poll);
    return system::write_line(**pipe, system::response_line(results));
}

std::chrono::milliseconds service_poll_interval(const char* variable) {
    if (variable == nullptr)
        return system::kServicePollInterval;
    std::string_view text(variable);
    int ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The variable can only shorten the interval. Zero, a negative number, a value above the
    // default or text such as "50ms" falls back to the default.
    if (ec != std::errc() || end != text.data() + text.size() || ms < 1 || ms > system::kServicePollInterval.count())
        return system::kServicePollInterval;
    return std::chrono::milliseconds(ms);
}

int helper_main(int argc, char** argv) {
    // Skips the program name, so argc must be at least 1.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return run_helper_session(arguments, service_poll_interval(std::getenv(kServicePollVariable))) ? 0 : 1;
}

} // namespace pelvaro::helper
