#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::app {

// What a second start hands to the running instance.
struct InstanceMessage {
    std::vector<std::string> arguments;
    std::string working_dir;

    friend bool operator==(const InstanceMessage&, const InstanceMessage&) = default;
};

std::string encode_instance_message(const InstanceMessage& message);
std::optional<InstanceMessage> decode_instance_message(std::string_view text);

// One running instance per user and name: the first start holds a lock file in `folder` and
// listens on a Unix socket beside it; a later start hands its command line over that socket.
class InstanceGuard {
public:
    enum class Role { primary, handed_over };

    // Takes the guard, or hands `ours` to the instance holding it. A holder that does not answer
    // is an error: starting beside it would run two instances on one database.
    static base::Result<InstanceGuard> acquire(const std::filesystem::path& folder, std::string_view name,
                                               const InstanceMessage& ours);

    InstanceGuard(InstanceGuard&&) noexcept;
    InstanceGuard& operator=(InstanceGuard&&) noexcept;
    ~InstanceGuard();

    Role role() const { return role_; }

    // Primary only: answers later starts on a thread of its own for the rest of the process;
    // the callback runs on that thread.
    void serve(std::function<void(InstanceMessage)> on_second_start);

    struct Held;

private:
    InstanceGuard(Role role, std::shared_ptr<Held> held) : role_(role), held_(std::move(held)) {}

    Role role_;
    std::shared_ptr<Held> held_;
};

} // namespace pelvaro::app
