#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// One connected end of a named pipe ("\\.\pipe\NAME"). Here a Unix domain socket named after the
// pipe, in a folder only this user can enter.
class PipeStream {
public:
    explicit PipeStream(int fd) : fd_(fd) {}
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;
    ~PipeStream();

    // The process at the other end, as the system saw it when the connection was made.
    OsResult<std::uint32_t> peer_pid();
    OsResult<void> set_blocking();
    OsResult<void> write_all(std::string_view bytes);
    // 0 at the end of the pipe.
    OsResult<std::size_t> read_some(char* buffer, std::size_t size);

private:
    int fd_;
};

// The server end before a client came: one instance only, no waiting.
class PipeListener {
public:
    // Fails when a pipe of that name exists already.
    static OsResult<std::unique_ptr<PipeListener>> create(std::string_view pipe_name);
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;
    ~PipeListener();

    // The connected client, or none when no client has come yet. Takes one client only.
    OsResult<std::unique_ptr<PipeStream>> try_accept();

private:
    PipeListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// Opens an existing pipe for reading and writing, without waiting for it.
OsResult<std::unique_ptr<PipeStream>> open_pipe(std::string_view pipe_name);

// The file system path that stands for a pipe name.
OsResult<std::string> pipe_socket_path(std::string_view pipe_name);

// The folder of the pipes, created for this user alone on first use: "pelvaro-pipes" under
// XDG_RUNTIME_DIR, else "pelvaro/pipes" in the user's state folder. When it is not a folder of this
// user's that no one else can enter, the reason in words for the user.
std::expected<std::string, std::string> prepare_pipe_folder();

// Watches a child process without reaping it, so its id stays its own until it is let go.
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid);
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    // Lets the child go: it is reaped in the background when it ends.
    ~ProcessWatch();

    pid_t pid() const { return pid_; }
    // true when the process has ended, waiting at most `timeout` for it.
    bool wait_exited(std::chrono::milliseconds timeout);

private:
    pid_t pid_;
    int pidfd_ = -1;
};

} // namespace pelvaro::platform
