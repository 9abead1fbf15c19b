#pragma once

#include <string>

#include "app/ports/notify.hpp"

namespace pelvaro::app {

// Desktop notifications through the freedesktop notification service on the session bus.
class DbusNotify final : public Notify {
public:
    DbusNotify(std::string app_name, std::string desktop_entry)
        : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

    Result<void> show(std::string_view title, std::string_view body) override;

private:
    std::string app_name_;
    std::string desktop_entry_;
};

} // namespace pelvaro::app
