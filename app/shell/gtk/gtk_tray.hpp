#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "app/ports/tray.hpp"

namespace pelvaro::app {

// Notification-area icons as GTK status icons. Without a tray host on the desktop the icon exists
// but is not embedded anywhere, which is no failure.
class GtkTray final : public Tray {
public:
    GtkTray();
    ~GtkTray() override;

    Result<void> create(TrayIconOptions options) override;
    bool exists(std::string_view id) override;
    Result<void> set_menu(std::string_view id, std::vector<TrayMenuItem> items) override;
    Result<void> set_tooltip(std::string_view id, std::string_view text) override;

    struct Entry;

private:
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> icons_;
};

// A GdkPixbuf of straight RGBA pixels; none for an icon whose size does not match its pixels.
GdkPixbuf* pixbuf_from_icon(const Icon& icon);

} // namespace pelvaro::app
