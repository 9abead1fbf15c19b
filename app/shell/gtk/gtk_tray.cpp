/*
 * Keeps tray icons by id, each with its GtkStatusIcon, its optional popup menu and the callbacks
 * it was created with. The public methods run on the main thread through call_on_main, where GTK
 * also delivers the signals, so the icon map needs no lock. Signal handlers get a raw Entry
 * pointer as their data and read the callbacks from its options. An icon has to be created before
 * a menu or tooltip can be set; an unknown id is answered with an error.
 */
#include "app/shell/gtk/gtk_tray.hpp"

#include <fmt/core.h>

#include "app/shell/gtk/main_thread.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is what XEmbed tray hosts show; the indicator
// alternative needs a D-Bus host this desktop may not have.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pelvaro::app {

struct GtkTray::Entry {
    TrayIconOptions options;
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;

    // Also covers an entry dropped halfway through create(), where either pointer can still be
    // null.
    ~Entry() {
        if (menu)
            gtk_widget_destroy(menu);
        if (icon)
            g_object_unref(icon);
    }
};

namespace {

base::CoreError no_icon(std::string_view id) {
    return base::message_error(fmt::format("Das Tray-Symbol „{}“ gibt es nicht.", id));
}

// Without a menu a click opens nothing, but the callers still report it through on_icon_event.
void popup(GtkTray::Entry& entry, guint button, guint32 time) {
    if (!entry.menu)
        return;
    gtk_menu_popup(GTK_MENU(entry.menu), nullptr, nullptr, gtk_status_icon_position_menu, entry.icon, button, time);
}

void on_activate(GtkStatusIcon*, gpointer data) {
    auto& entry = *static_cast<GtkTray::Entry*>(data);
    if (entry.options.menu_on_left_click)
        popup(entry, 1, gtk_get_current_event_time());
    // GTK's activate signal carries no button details, so the event is filled in as a released
    // left button.
    if (entry.options.on_icon_event)
        entry.options.on_icon_event(
            {.kind = TrayIconEvent::Kind::click, .button = MouseButton::left, .state = ButtonState::up});
}

void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    auto& entry = *static_cast<GtkTray::Entry*>(data);
    popup(entry, button, time);
    if (entry.options.on_icon_event)
        entry.options.on_icon_event(
            {.kind = TrayIconEvent::Kind::click, .button = MouseButton::right, .state = ButtonState::up});
}

// One per clickable menu item. The entry pointer holds because ~Entry destroys the menu, and its
// items with it.
struct MenuItemData {
    GtkTray::Entry* entry;
    std::string id;
};

void on_menu_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<MenuItemData*>(data);
    if (item->entry->options.on_menu_event)
        item->entry->options.on_menu_event(item->id);
}

// GLib calls it when the signal connection goes away, so replacing a menu also frees the data of
// its old items.
void free_menu_item(gpointer data, GClosure*) {
    delete static_cast<MenuItemData*>(data);
}

} // namespace

GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
    // Multiplied as size_t, so large dimensions do not wrap at 32 bits. An icon of 32 by 32 needs
    // exactly 4096 bytes.
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the
    // result does not depend on the icon's lifetime.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Defined here and not in the header, because destroying the map's unique_ptr values needs the
// complete Entry type.
GtkTray::GtkTray() = default;
GtkTray::~GtkTray() = default;

Result<void> GtkTray::create(TrayIconOptions options) {
    return call_on_main([&]() -> Result<void> {
        if (icons_.contains(options.id))
            return base::fail(base::message_error(fmt::format("Das Tray-Symbol „{}“ gibt es schon.", options.id)));
        auto entry = std::make_unique<Entry>();
        // A missing icon and one whose pixels do not fit its size both end at the themed fallback.
        GdkPixbuf* pixbuf = options.icon ? pixbuf_from_icon(*options.icon) : nullptr;
        entry->icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf)
                             : gtk_status_icon_new_from_icon_name("application-x-executable");
        if (pixbuf)
            g_object_unref(pixbuf);
        if (!entry->icon)
            return base::fail(base::message_error("Das Tray-Symbol ließ sich nicht anlegen."));
        gtk_status_icon_set_title(entry->icon, "Pelvaro");
        // Moved before the signals are connected, as the handlers read their callbacks from here.
        // From now on the id must come from entry->options.
        entry->options = std::move(options);
        g_signal_connect(entry->icon, "activate", G_CALLBACK(on_activate), entry.get());
        g_signal_connect(entry->icon, "popup-menu", G_CALLBACK(on_popup_menu), entry.get());
        gtk_status_icon_set_visible(entry->icon, TRUE);
        std::string id = entry->options.id;
        // Only the unique_ptr moves; the Entry keeps its address, so the pointers given to the
        // signals stay right.
        icons_.emplace(std::move(id), std::move(entry));
        return {};
    });
}

bool GtkTray::exists(std::string_view id) {
    return call_on_main([&] { return icons_.find(id) != icons_.end(); });
}

Result<void> GtkTray::set_menu(std::string_view id, std::vector<TrayMenuItem> items) {
    return call_on_main([&]() -> Result<void> {
        auto it = icons_.find(id);
        if (it == icons_.end())
            return base::fail(no_icon(id));
        Entry& entry = *it->second;
        // The old menu is replaced as a whole, never changed item by item.
        if (entry.menu)
            gtk_widget_destroy(entry.menu);
        entry.menu = gtk_menu_new();
        for (const TrayMenuItem& item : items) {
            GtkWidget* widget =
                item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            if (!item.separator)
                g_signal_connect_data(widget, "activate", G_CALLBACK(on_menu_item), new MenuItemData{&entry, item.id},
                                      free_menu_item, GConnectFlags{});
            gtk_menu_shell_append(GTK_MENU_SHELL(entry.menu), widget);
        }
        gtk_widget_show_all(entry.menu);
        return {};
    });
}

Result<void> GtkTray::set_tooltip(std::string_view id, std::string_view text) {
    return call_on_main([&]() -> Result<void> {
        auto it = icons_.find(id);
        if (it == icons_.end())
            return base::fail(no_icon(id));
        gtk_status_icon_set_tooltip_text(it->second->icon, std::string(text).c_str());
        return {};
    });
}

} // namespace pelvaro::app

G_GNUC_END_IGNORE_DEPRECATIONS
