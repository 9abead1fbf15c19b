/*
 * Checks that DbusNotify::show escapes its body, so that a server reading markup displays the
 * original characters. RecordingServer starts a private session bus and a thread with its own main
 * loop, which owns the notification name and answers Notify calls. The test waits until the name
 * is owned, sends one notification, reads the stored body under the mutex and runs it through
 * GLib's markup parser.
 */
#include "app/shell/gtk/dbus_notify.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pelvaro::app {
namespace {

// GDBus checks incoming calls against this signature before on_call runs. The body is the fifth of
// the eight inputs, hence child 4 there.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A notification server on a private session bus that keeps the bodies it is sent.
class RecordingServer {
public:
    RecordingServer() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // This also points DBUS_SESSION_BUS_ADDRESS at the private bus, so code that later asks
        // for the session bus lands here and not on the user's desktop.
        g_test_dbus_up(bus_);
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Started in the constructor's body, when the mutex, the condition variable and the flag
        // already exist although they are declared after the thread. The bus, context and loop
        // must be ready too, as the thread uses them at once.
        thread_ = std::thread([this] {
            // GDBus delivers callbacks to the context that is the thread's default at
            // registration. Without this push, on_call and on_name would wait for a default loop
            // that nobody runs here.
            g_main_context_push_thread_default(context_);
            // a connection of its own, apart from the shared one the program uses
            GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
                g_test_dbus_get_bus_address(bus_),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable{&RecordingServer::on_call, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so whoever sees the name
            // owned can already call Notify.
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            g_bus_own_name_on_connection(connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         &RecordingServer::on_name, nullptr, this, nullptr);
            g_main_loop_run(loop_);
            g_dbus_node_info_unref(node);
            g_object_unref(connection);
            g_main_context_pop_thread_default(context_);
        });
        // The condition is tested before waiting, so a name acquired early is not missed. After
        // ten seconds the constructor returns with owned_ still false, and the test reports that.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return owned_; });
    }
    ~RecordingServer() {
        // The thread uses loop, context and bus until it ends, so it is stopped and joined before
        // any of them is released.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        // stop, not down: down waits for the process's shared connection to go, which it never does
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    }

    bool owned() {
        std::lock_guard lock(mutex_);
        return owned_;
    }
    std::string body() {
        std::lock_guard lock(mutex_);
        return body_;
    }

private:
    static void on_name(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<RecordingServer*>(data);
        std::lock_guard lock(self->mutex_);
        self->owned_ = true;
        self->changed_.notify_all();
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<RecordingServer*>(data);
        const gchar* body = nullptr;
        // "&s" lends a pointer into the parameters instead of copying, so the text is copied into
        // body_ while the call is still being handled.
        g_variant_get_child(parameters, 4, "&s", &body);
        {
            std::lock_guard lock(self->mutex_);
            self->body_ = body;
        }
        // The body is stored before this reply goes out, so a caller that has its answer will find
        // it. The reply must be a tuple, even for a single value.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    GTestDBus* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool owned_ = false;
    std::string body_;
};

// Servers read the body as markup; an error text with "<" and "&" must arrive as those characters.
TEST(DbusNotify, ABodyArrivesAsItsCharactersNotAsMarkup) {
    RecordingServer server;
    ASSERT_TRUE(server.owned()) << "the private session bus did not come up";
    DbusNotify notify("Pelvaro", "pelvaro");
    ASSERT_TRUE(notify.show("Pelvaro", "Fehler: <b>& fertig").has_value());

    const std::string sent = server.body();
    EXPECT_EQ(sent, "Fehler: &lt;b&gt;&amp; fertig");
    // what a server that reads markup shows
    GMarkupParseContext* parse = nullptr;
    std::string shown;
    // Only the text callback is set. GMarkup's text is not null-terminated and may come in several
    // pieces, so each piece is appended by its length.
    static const GMarkupParser parser{nullptr, nullptr,
                                      [](GMarkupParseContext*, const gchar* text, gsize length, gpointer data,
                                         GError**) { static_cast<std::string*>(data)->append(text, length); },
                                      nullptr, nullptr};
    // GMarkup refuses text outside an element, so the body needs one around it.
    const std::string wrapped = "<body>" + sent + "</body>";
    parse = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &shown, nullptr);
    ASSERT_TRUE(g_markup_parse_context_parse(parse, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr));
    g_markup_parse_context_free(parse);
    EXPECT_EQ(shown, "Fehler: <b>& fertig");
}

} // namespace
} // namespace pelvaro::app
