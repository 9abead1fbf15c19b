/*
 * Sends one notification as a blocking D-Bus call and waits up to five seconds for the reply. A
 * failed connection and a failed call both go through notify_error, which turns the GLib error
 * into the program's own.
 */
#include "app/shell/gtk/dbus_notify.hpp"

#include <gio/gio.h>

#include <fmt/core.h>

namespace pelvaro::app {

namespace {

// Takes ownership of the error. The message is copied first because it is freed together with the
// GError.
base::CoreError notify_error(GError* error) {
    std::string text = error ? error->message : "unbekannter Fehler";
    if (error)
        g_error_free(error);
    return base::message_error(fmt::format("Die Benachrichtigung ließ sich nicht zeigen ({}).", text));
}

} // namespace

Result<void> DbusNotify::show(std::string_view title, std::string_view body) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return base::fail(notify_error(error));

    // Notification servers read the body as markup; the program's texts are plain.
    std::string body_text(body);
    char* escaped = g_markup_escape_text(body_text.c_str(), static_cast<gssize>(body_text.size()));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    // The 0 replaces no earlier notification, the null sends an empty action list, and -1 leaves
    // the display time to the server. g_variant_new uses up the builder and the call takes the
    // floating parameters, so neither is released here.
    GVariant* result =
        g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "Notify",
                                    g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "",
                                                  std::string(title).c_str(), escaped, nullptr, &hints, -1),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_free(escaped);
    g_object_unref(bus);
    if (!result)
        return base::fail(notify_error(error));
    g_variant_unref(result);
    return {};
}

} // namespace pelvaro::app
