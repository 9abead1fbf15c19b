#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/helper/admin_protocol.hpp"
#include "core/system/measures/service_control.hpp"

namespace pelvaro::helper {

using base::Result;

// One request from Pelvaro: checks the arguments and the pipe's owner, applies, answers. A machine
// that cannot be opened is every item's answer, and the session's failure.
Result<void> run_helper_session(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds service_poll = system::kServicePollInterval);

std::vector<std::optional<std::string>>
apply_request_items(const std::vector<system::HelperItem>& items,
                    std::chrono::milliseconds service_poll = system::kServicePollInterval);

// Only what needs administrator rights: anything else Pelvaro can do itself.
Result<void> apply_allowed_item(std::string_view id, const system::MeasureValue& value,
                                std::chrono::milliseconds service_poll = system::kServicePollInterval);

// Tests of the whole road set VOKT_HELPER_SERVICE_POLL_MS (1 to 250) so that a service that never
// answers gives up in a fraction of the time; anything else keeps the shipped pause.
inline constexpr const char* kServicePollVariable = "VOKT_HELPER_SERVICE_POLL_MS";
std::chrono::milliseconds service_poll_interval(const char* variable);

int helper_main(int argc, char** argv);

} // namespace pelvaro::helper
