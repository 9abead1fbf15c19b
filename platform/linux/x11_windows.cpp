/*
 * Answers which top-level windows exist on the X11 desktop, which process owns the active one, and
 * asks a window to close. The three public methods take mutex_ and then call display(), which
 * opens the connection on first use; without one they return an empty list, 0 or false. Window
 * data is read through long_property, where a missing property and a vanished window both come
 * back as an empty vector. A pid of 0 stands for an unknown process.
 */
#include "linux/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace pelvaro::platform::linux_impl {
namespace {

// Reads a property of 32-bit items (longs in Xlib's representation).
std::vector<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length counts 32-bit units, so at most 65536 items are read and a longer property is cut
    // there.
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count, &remaining,
                           &data) == Success &&
        data != nullptr && actual_format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.assign(items, items + count);
    }
    // Xlib may allocate a buffer even for zero items or another format, so it is freed outside the
    // check above.
    if (data != nullptr)
        XFree(data);
    return out;
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

X11Windows::~X11Windows() {
    if (display_ != nullptr)
        XCloseDisplay(static_cast<Display*>(display_));
}

// The caller must hold mutex_, since tried_ and display_ are changed here. A failed attempt is
// remembered too: later calls return null without connecting again.
void* X11Windows::display() {
    if (!tried_) {
        tried_ = true;
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != '\0') {
            XSetErrorHandler(ignore_errors); // a window may vanish between listing and asking
            display_ = XOpenDisplay(nullptr);
        }
    }
    return display_;
}

std::vector<ProgramWindow> X11Windows::list() {
    std::lock_guard lock(mutex_);
    auto* d = static_cast<Display*>(display());
    std::vector<ProgramWindow> out;
    if (d == nullptr)
        return out;
    Window root = DefaultRootWindow(d);
    // True asks for existing atoms only; None means that no client has ever used the name on this
    // server, so there is nothing to read.
    Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", True);
    Atom wm_pid = XInternAtom(d, "_NET_WM_PID", True);
    if (client_list == None || wm_pid == None)
        return out;
    for (auto window : long_property(d, root, client_list, XA_WINDOW)) {
        ProgramWindow w;
        w.handle = window;
        auto pid = long_property(d, window, wm_pid, XA_CARDINAL);
        w.pid = pid.empty() ? 0 : static_cast<std::uint32_t>(pid[0]);
        XWindowAttributes attributes{};
        w.visible = XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable;
        Window owner = None;
        w.owned = XGetTransientForHint(d, window, &owner) != 0 && owner != None;
        out.push_back(w);
    }
    return out;
}

std::uint32_t X11Windows::foreground_pid() {
    std::lock_guard lock(mutex_);
    auto* d = static_cast<Display*>(display());
    if (d == nullptr)
        return 0;
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
    Atom wm_pid = XInternAtom(d, "_NET_WM_PID", True);
    if (active == None || wm_pid == None)
        return 0;
    auto window = long_property(d, DefaultRootWindow(d), active, XA_WINDOW);
    // A window manager may report window 0 when nothing has the focus.
    if (window.empty() || window[0] == 0)
        return 0;
    auto pid = long_property(d, static_cast<Window>(window[0]), wm_pid, XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<std::uint32_t>(pid[0]);
}

// Asks politely through WM_DELETE_WINDOW, so the program may still show a dialog or stay open.
// True means that the event was sent, not that the window closed.
bool X11Windows::post_close(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    auto* d = static_cast<Display*>(display());
    if (d == nullptr)
        return false;
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(handle);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    bool sent = XSendEvent(d, static_cast<Window>(handle), False, NoEventMask, &event) != 0;
    // Nothing here waits for a reply, so without the flush the request could stay in Xlib's output
    // buffer.
    XFlush(d);
    return sent;
}

} // namespace pelvaro::platform::linux_impl
