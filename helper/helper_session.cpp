#include "helper/helper_session.hpp"

#include <algorithm>

#include "core/system/measures/measures.hpp"
#include "core/system/os_errors.hpp"

namespace pelvaro::helper {
namespace {

bool is_pipe_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace

Result<void> apply_allowed_item(std::string_view id, const system::MeasureValue& value) {
    if (!system::measure_needs_admin(id))
        return base::fail(base::message_error("Diese Änderung ist im Admin-Helfer nicht erlaubt."));
    return system::apply_measure(id, value);
}

std::vector<std::optional<std::string>> apply_request_items(const std::vector<system::HelperItem>& items) {
    std::vector<std::optional<std::string>> results;
    for (const auto& [id, value] : items) {
        auto applied = apply_allowed_item(id, value);
        results.push_back(applied ? std::nullopt
                                  : std::optional<std::string>(base::format_core_error(applied.error())));
    }
    return results;
}

Result<void> run_helper_session(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2)
        return base::fail(base::message_error("Dieses Programm wird von Pelvaro gestartet."));
    if (!is_pipe_id(arguments[0]))
        return base::fail(base::message_error("Ungültige Kennung."));

    auto pipe = platform::open_pipe(system::helper_pipe_name(arguments[0]));
    if (!pipe)
        return base::fail(system::os_io_error(pipe.error()));
    auto server = (*pipe)->peer_pid();
    if (!server)
        return base::fail(system::windows_error(server.error()));
    // byte for byte: a leading zero or a blank is another text
    if (std::to_string(*server) != arguments[1])
        return base::fail(base::message_error("Die Anfrage stammt nicht von Pelvaro."));

    auto line = TRY(system::read_line(**pipe));
    auto items = TRY(system::parse_request(line));
    auto results = apply_request_items(items);
    return system::write_line(**pipe, system::response_line(results));
}

int helper_main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return run_helper_session(arguments) ? 0 : 1;
}

} // namespace pelvaro::helper
