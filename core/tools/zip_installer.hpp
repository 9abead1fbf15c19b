#pragma once

// Taking the installer out of a downloaded zip archive.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::tools {

inline constexpr std::uint64_t kInstallerSizeLimit = 524'288'000; // 500 MiB

// The first entry whose file name, lower-cased, begins with `prefix` and ends with ".exe" and
// whose stated size is below the limit, copied to `folder` under its file name. The copy stops at
// the stated size: an entry longer than it says is refused and nothing of it is left.
base::Result<std::filesystem::path> extract_installer(const std::filesystem::path& archive, std::string_view prefix,
                                                      const std::filesystem::path& folder);

} // namespace pelvaro::tools
