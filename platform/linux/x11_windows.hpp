#pragma once

#include <mutex>

#include "pelvaro/platform/processes.hpp"

namespace pelvaro::platform::linux_impl {

// Top-level windows of the X11 desktop (EWMH client list); none without a display.
class X11Windows final : public ProgramWindows {
public:
    X11Windows() = default;
    ~X11Windows() override;
    std::vector<ProgramWindow> list() override;
    bool post_close(std::uint64_t handle) override;
    std::uint32_t foreground_pid() override;

private:
    void* display();
    std::mutex mutex_;
    void* display_ = nullptr;
    bool tried_ = false;
};

} // namespace pelvaro::platform::linux_impl
