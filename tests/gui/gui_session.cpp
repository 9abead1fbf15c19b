/*
 * Runs programs on an X server of the test's own and looks at their windows from outside.
 * VirtualDisplay comes first: it starts Xvfb, learns the display's name and opens a connection to
 * it. program_environment turns that name and a root folder into changes, which start_program lays
 * over the test's own environment. The window functions then find a program's windows by its
 * process id, and Screenshot copies the pixels of one. Xvfb and the programs both go through
 * spawn_child, so both die with the test. X errors are ignored in the whole process once a
 * VirtualDisplay exists, so failures show only in return values.
 */
#include "tests/gui/gui_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pelvaro::gui {

using namespace std::chrono_literals;

namespace {

std::vector<std::string> merged_environment(const Environment& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Splits at the first equals sign, so "A=b=c" becomes A with the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // A change without a value removes the variable, which is not the same as setting it to an
    // empty text.
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

std::optional<std::string> text_property(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success but leaves data null, so both are checked. The 4096
    // counts units of 32 bits, so at most 16,384 bytes are read.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

std::optional<unsigned long> cardinal_property(Display* display, Window window, const char* name) {
    Atom property = XInternAtom(display, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib hands over 32-bit items as longs, 8 bytes each on 64-bit Linux, so the value is read
    // through unsigned long.
    if (count == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

// Starts a program that dies with the test: a test that crashes leaves no server or program
// behind. `keep_fd` stays open in the child; its standard output and error go to `out_fd`.
pid_t spawn_child(std::vector<std::string> argv, std::vector<std::string> env, int out_fd, int keep_fd = -1) {
    // Built before the fork: in the child of a process with several threads, another thread may
    // have held the allocator's lock, and allocating there could hang.
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The signal comes when the thread that forked ends, so start programs from a thread that
    // outlives them. If the parent died before this call, no signal would come; the changed parent
    // id shows that case.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd)
            close(fd);
    }
    // Returns only on failure. _exit then skips the exit handlers and buffers copied from the
    // test, and the caller sees the code 127 from wait().
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// Windows come and go while the tests look at them; a request on one that just went is no fault.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = spawn_child(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        merged_environment({}), null_fd, fds[1]);
    close(null_fd);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // pipe if Xvfb quits without writing a number.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        throw std::runtime_error("Xvfb cannot be started");
    }
    // Xvfb writes the display number it took once it is ready.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    // Xlib's default handler ends the process on an X error. The handler is one for the whole
    // process, not for this connection.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        throw std::runtime_error("cannot open " + name_);
}

VirtualDisplay::~VirtualDisplay() {
    // Closed before the server is stopped, because Xlib ends the process when it finds a
    // connection broken.
    if (display_)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Names the folders but creates none. Without the Wayland and D-Bus variables, and with the home
// and XDG folders under root, a program keeps to the test's display and away from the user's
// session and settings.
Environment program_environment(const std::string& display, const std::filesystem::path& root) {
    return {
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"VOKT_DATA_DIR", (root / "data").string()},
        {"VOKT_SIM_DIR", (root / "sim").string()},
        {"APPDATA", std::nullopt},
        {"HOME", (root / "home").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "share").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"NO_AT_BRIDGE", "1"},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
    };
}

Process start_program(const std::vector<std::string>& argv, const Environment& changes,
                      const std::filesystem::path& stderr_file) {
    // Takes standard output as well as standard error, since spawn_child points both here. The
    // file's folder must exist already.
    int err_fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err_fd < 0)
        throw std::runtime_error("cannot create " + stderr_file.string());
    Process process{.pid = spawn_child(argv, merged_environment(changes), err_fd), .stderr_file = stderr_file};
    close(err_fd);
    if (process.pid < 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return process;
}

// Looks every 20 ms, and at least once even with a timeout of zero. An exit code comes back as it
// is, a signal as 128 plus its number, so SIGTERM (15) gives 143. After a timeout the process
// still runs and can be waited for again; after a code, pid is -1 and this must not be called
// again.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

bool Process::running() {
    if (pid <= 0)
        return false;
    int status = 0;
    // Zero means the child still lives. For one that has ended, this call collects the exit
    // status, so use wait() when the code matters.
    return waitpid(pid, &status, WNOHANG) == 0;
}

std::string Process::stderr_text() const {
    std::ifstream in(stderr_file);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<TopLevel> windows_of(Display* display, pid_t pid) {
    std::vector<TopLevel> found;
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return found;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count; ++i) {
        // Only direct children of the root window are looked at, which is where top-level windows
        // stay without a window manager. Those that do not state a process id are passed over.
        auto owner = cardinal_property(display, children[i], "_NET_WM_PID");
        if (!owner || static_cast<pid_t>(*owner) != pid)
            continue;
        // The window may have gone since the query; the call then returns zero.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        found.push_back({.id = children[i],
                         .title = text_property(display, children[i], "_NET_WM_NAME", utf8).value_or(""),
                         .x = attributes.x,
                         .y = attributes.y,
                         .width = attributes.width,
                         .height = attributes.height,
                         .viewable = attributes.map_state == IsViewable});
    }
    if (children)
        XFree(children);
    return found;
}

std::optional<TopLevel> wait_for_window(Display* display, pid_t pid, const std::string& title,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const TopLevel& window : windows_of(display, pid)) {
            if (window.viewable && window.title == title)
                return window;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Without this the event could stay in Xlib's output buffer. The program is only asked to
    // close, and nothing here waits until it has.
    XSync(display, False);
}

Screenshot::Screenshot(Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    width_ = attributes.width;
    height_ = attributes.height;
    // The window has to be viewable and lie within the screen, otherwise the server refuses and
    // the result is null.
    image_ = XGetImage(display, window, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!image_)
        throw std::runtime_error("XGetImage failed");
}

Screenshot::~Screenshot() {
    if (image_)
        XDestroyImage(image_);
}

Pixel Screenshot::at(int x, int y) const {
    unsigned long p = XGetPixel(image_, x, y);
    // At 24 bits a pixel reads as 0xRRGGBB: 0x3366cc gives 51, 102 and 204.
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

bool Screenshot::write_png(const std::filesystem::path& file) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Cairo's RGB24 keeps each pixel in a 32-bit word of the machine's byte order with the
            // top byte unused, so the masked value is copied whole. Rows are found by the stride,
            // which may be larger than four times the width.
            std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image_, x, y)) & 0xffffff;
            std::memcpy(data + y * stride + x * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    std::filesystem::create_directories(file.parent_path());
    bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace pelvaro::gui
