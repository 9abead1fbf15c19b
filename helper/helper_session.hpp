#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/helper/admin_protocol.hpp"

namespace pelvaro::helper {

using base::Result;

// One request from Pelvaro: checks the arguments and the pipe's owner, applies, answers.
Result<void> run_helper_session(const std::vector<std::string>& arguments);

std::vector<std::optional<std::string>> apply_request_items(const std::vector<system::HelperItem>& items);

// Only what needs administrator rights: anything else Pelvaro can do itself.
Result<void> apply_allowed_item(std::string_view id, const system::MeasureValue& value);

int helper_main(int argc, char** argv);

} // namespace pelvaro::helper
