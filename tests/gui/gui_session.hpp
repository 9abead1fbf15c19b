#pragma once

// A virtual display, temporary folders and the real Pelvaro started in them, for the gui tests.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::gui {

// An Xvfb server of its own for the test program; it picks a free display number itself.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    const std::string& name() const { return name_; } // ":12"
    Display* x() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// A started program with its standard error in a file.
struct Process {
    pid_t pid = -1;
    std::filesystem::path stderr_file;

    // The exit code, or none when it has not ended within the timeout; a signal counts as
    // 128 + its number.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    std::string stderr_text() const;
};

using Environment = std::map<std::string, std::optional<std::string>>; // none: unset

Process start_program(const std::vector<std::string>& argv, const Environment& changes,
                      const std::filesystem::path& stderr_file);

// The environment of a program under test on the virtual display: everything it might touch lies
// in `root` (data, simulated machine, home and XDG folders), no session bus, no leak check of the
// GTK and WebKit allocations it keeps until it ends.
Environment program_environment(const std::string& display, const std::filesystem::path& root);

struct TopLevel {
    Window id = 0;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The top-level windows of a process, by _NET_WM_PID.
std::vector<TopLevel> windows_of(Display* display, pid_t pid);

// Waits for a viewable window of the process with this title.
std::optional<TopLevel> wait_for_window(Display* display, pid_t pid, const std::string& title,
                                        std::chrono::milliseconds timeout);

// Asks the window to close, as a window manager's close button does.
void request_close(Display* display, Window window);

struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// The window's pixels as the display shows them.
class Screenshot {
public:
    Screenshot(Display* display, Window window);
    ~Screenshot();
    int width() const { return width_; }
    int height() const { return height_; }
    Pixel at(int x, int y) const;
    bool write_png(const std::filesystem::path& file) const;

private:
    XImage* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace pelvaro::gui
