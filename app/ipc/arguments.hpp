#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "app/ports/ipc_call.hpp"
#include "core/base/result.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/share_file.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"

namespace pelvaro::app {

using base::Result;

// One argument as read, by its ArgType in the same order.
using ArgValue = std::variant<std::string, bool, double, std::uint32_t, std::int64_t, std::vector<std::string>,
                              std::vector<engine::Conflict>, store::Theme, store::Settings, engine::Profile,
                              std::optional<std::string>>;

// The JSON arguments of a call in the order of the command's table entry. The first one that
// cannot be read fails the whole call with the shell's text, naming the key and the command.
Result<std::vector<ArgValue>> read_arguments(const CommandDef& def, const IpcPayload& payload);

// The failing reader's, add-on's or system call's own words without the German prefix the user
// sees, for a sentence of our own around them.
std::string own_text(const base::CoreError& error);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

} // namespace pelvaro::app
