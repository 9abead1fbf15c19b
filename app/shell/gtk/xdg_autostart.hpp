#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/login_autostart.hpp"
#include "app/ports/self_info.hpp"

namespace pelvaro::app {

// The text of an XDG autostart entry that starts `program` with `arguments` at login.
std::string autostart_desktop_entry(std::string_view name, const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments);

// $XDG_CONFIG_HOME/autostart/{id}.desktop, as desktops look for it.
class XdgAutostart final : public LoginAutostart {
public:
    XdgAutostart(std::string name, std::filesystem::path entry_file, SelfInfo& self, std::vector<std::string> arguments)
        : name_(std::move(name)), entry_file_(std::move(entry_file)), self_(self), arguments_(std::move(arguments)) {}

    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

private:
    std::string name_;
    std::filesystem::path entry_file_;
    SelfInfo& self_;
    std::vector<std::string> arguments_;
};

} // namespace pelvaro::app
