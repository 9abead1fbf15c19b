#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::supervisor {

using base::Result;

// Whether two path texts name the same folder, compared part by part: "\" and "/" are both
// separators, a trailing one makes no difference, the drive letter is compared without regard to
// case and every other part with it.
bool same_folder(std::string_view a, std::string_view b);

// Whether `inner` is `outer` or lies somewhere below it, both taken absolute with links resolved as
// far as they exist.
Result<bool> lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

} // namespace pelvaro::supervisor
