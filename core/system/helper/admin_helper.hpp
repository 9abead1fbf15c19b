#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.hpp"
#include "core/system/helper/admin_protocol.hpp"
#include "pelvaro/platform/pipes.hpp"

namespace pelvaro::system {

// How long the started helper may take to connect, counted after the elevation prompt.
inline constexpr std::chrono::seconds kHelperConnectTimeout{20};

// Starts a program with administrator rights; returns after the user's answer.
Result<std::unique_ptr<platform::ProcessWatch>> spawn_elevated(std::string_view program, std::string_view parameters);
// The same without keeping the process: it runs on its own.
Result<void> start_elevated(std::string_view program, std::string_view parameters);

std::vector<HelperItem> build_helper_items(const std::vector<HelperItem>& batch);
Result<std::vector<std::optional<std::string>>>
check_helper_reply(Result<std::vector<std::optional<std::string>>> parsed);

// Sends the batch to vokt-helper and returns one result per item, in order. Every failure of the
// exchange becomes the result of every item.
std::vector<Result<void>> run_elevated(std::string_view helper_path, const std::vector<HelperItem>& batch,
                                       const base::Clock& clock = base::system_clock());

} // namespace pelvaro::system
