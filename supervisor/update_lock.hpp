#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::supervisor {

using base::Result;

inline constexpr std::string_view kAlreadyRunning = "Es läuft bereits ein Update.";

// One supervisor at a time in an updates folder: the lock on its file "update.lock", held until the
// object goes or the process ends. Programs the supervisor starts do not inherit it.
class UpdateLock {
public:
    // Refuses with kAlreadyRunning while another process holds the lock. The file is created when
    // missing, never through a link planted under its name.
    static Result<UpdateLock> take(const std::filesystem::path& work_dir);

    UpdateLock(UpdateLock&& other) noexcept;
    UpdateLock& operator=(UpdateLock&&) = delete;
    UpdateLock(const UpdateLock&) = delete;
    ~UpdateLock();

private:
    explicit UpdateLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace pelvaro::supervisor
