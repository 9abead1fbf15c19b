#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/ports/app_handle.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

// The chosen file, or none when the dialog was cancelled or the choice is no local file.
std::optional<std::filesystem::path> pick_open_file(AppHandle& handle, std::string_view filter_name,
                                                    std::string_view extension);

// Writes the bytes to the chosen file; false when cancelled, and then nothing is written.
Result<bool> pick_save_file(AppHandle& handle, std::string_view default_name, std::string_view filter_name,
                            std::string_view extension, std::string_view bytes);

} // namespace pelvaro::app
