/*
 * Stands in for Windows named pipes with Unix domain sockets in a private folder, and watches
 * child processes. Both ends turn a pipe name into a socket address through address_of and
 * pipe_socket_path, which checks the name and has prepare_pipe_folder create and check the folder
 * each time. The server creates a PipeListener and calls try_accept until a client comes; the
 * client calls open_pipe. Both then hold a PipeStream, which owns its descriptor. ProcessWatch is
 * separate: it observes a child without reaping it and leaves the reaping to its destructor.
 */
#include "pelvaro/platform/pipes.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace pelvaro::platform {
namespace {

constexpr std::size_t kLongestPipeName = 64;
// "Pelvaro-" and 32 hexadecimal digits, the names the program gives its pipes
constexpr std::size_t kProgramPipeName = 40;

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// Reads errno as the last failed call left it, so it has to run before any cleanup such as close.
// ECONNREFUSED means a socket file is there but nobody listens on it, which counts as a missing
// pipe.
std::unexpected<OsError> from_errno() {
    switch (errno) {
    case ENOENT:
    case ECONNREFUSED:
        return os_fail(win32::file_not_found);
    case EACCES:
    case EPERM:
        return os_fail(win32::access_denied);
    case EPIPE:
    case ECONNRESET:
        return os_fail(232); // the pipe is being closed
    default:
        return os_fail(31); // a device attached to the system is not functioning
    }
}

// A relative value is treated like an unset one, so the folder cannot depend on the current
// directory.
std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::string(value) : std::string();
}

// Falls back to the user database when HOME is unusable, and returns an empty text when that has
// no absolute folder either.
std::string home_folder() {
    if (auto home = absolute_env("HOME"); !home.empty())
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Never a folder in the shared temporary folder: another user could take its name first.
std::expected<std::string, std::string> pipe_folder_path() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty())
        return runtime + "/pelvaro-pipes";
    if (auto state = absolute_env("XDG_STATE_HOME"); !state.empty())
        return state + "/pelvaro/pipes";
    if (auto home = home_folder(); !home.empty())
        return home + "/.local/state/pelvaro/pipes";
    return std::unexpected(std::string("Es gibt keinen eigenen Ordner für die Verbindung: weder XDG_RUNTIME_DIR noch "
                                       "XDG_STATE_HOME noch HOME ist gesetzt."));
}

std::string errno_text(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "keine Berechtigung";
    case ENOTDIR:
        return "ein Teil des Pfads ist kein Ordner";
    case ENOENT:
        return "ein Teil des Pfads fehlt";
    case EROFS:
        return "das Dateisystem ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT:
        return "kein Platz mehr frei";
    case ENAMETOOLONG:
        return "der Pfad ist zu lang";
    case ELOOP:
        return "zu viele symbolische Links";
    default:
        return fmt::format("Systemfehler {}", error);
    }
}

// Creates the folder and every missing one above it, each for this user alone.
std::expected<void, std::string> make_folders(const std::string& path) {
    // Starting at 1 skips the root slash: "/a/b" creates "/a" and then "/a/b", where the missing
    // next slash makes substr take the whole path and ends the loop.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        auto folder = path.substr(0, slash);
        // An existing entry is accepted here whatever it is. A plain file in the middle makes the
        // next mkdir fail, and one at the end is caught by prepare_pipe_folder.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(
                fmt::format("Der Ordner „{}“ lässt sich nicht anlegen: {}.", folder, errno_text(errno)));
        if (slash == std::string::npos)
            return {};
    }
}

} // namespace

std::expected<std::string, std::string> prepare_pipe_folder() {
    auto path = pipe_folder_path();
    if (!path)
        return path;
    if (auto made = make_folders(*path); !made)
        return std::unexpected(made.error());
    // lstat: a link is refused, never followed, since whoever placed it chose where the pipes go
    struct stat st {};
    if (lstat(path->c_str(), &st) != 0)
        return std::unexpected(fmt::format("Der Ordner „{}“ lässt sich nicht prüfen: {}.", *path, errno_text(errno)));
    if (S_ISLNK(st.st_mode))
        return std::unexpected(fmt::format("„{}“ ist ein symbolischer Link und kein eigener Ordner.", *path));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(fmt::format("„{}“ ist kein Ordner.", *path));
    if (st.st_uid != geteuid())
        return std::unexpected(
            fmt::format("Der Ordner „{}“ gehört einem anderen Benutzer (Nummer {}).", *path, st.st_uid));
    // Any permission bit for group or others is refused; a folder with 0750 fails, as 0750 & 077
    // is 050. The mkdir mode does not settle this, because the folder may have existed before.
    if ((st.st_mode & 077) != 0)
        return std::unexpected(
            fmt::format("Der Ordner „{}“ ist auch anderen Benutzern zugänglich (Rechte {:04o}, erlaubt ist nur 0700).",
                        *path, st.st_mode & 07777));
    // a socket's whole path must fit its address, the program's pipe names included
    constexpr std::size_t kLongestPath = sizeof(sockaddr_un::sun_path) - 1 - kProgramPipeName - 1;
    // sun_path has 108 bytes on Linux, which leaves 108 - 1 for the NUL - 40 for the name - 1 for
    // the slash = 66 bytes for the folder.
    if (path->size() > kLongestPath)
        return std::unexpected(fmt::format(
            "Der Pfad des Ordners „{}“ ist für die Verbindung zu lang (höchstens {} Zeichen).", *path, kLongestPath));
    return path;
}

namespace {

// Allows neither slashes nor dots, so a name cannot lead out of the pipe folder.
bool valid_pipe_name(std::string_view name) {
    if (name.empty() || name.size() > kLongestPipeName)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

OsResult<sockaddr_un> address_of(std::string_view pipe_name) {
    auto path = pipe_socket_path(pipe_name);
    if (!path)
        return std::unexpected(path.error());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Still needed after the folder's length check, which reserves 40 bytes for the name while up
    // to 64 are valid: 66 + 1 + 64 = 131 would not fit.
    if (path->size() >= sizeof(address.sun_path))
        return os_fail(win32::invalid_parameter);
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    return address;
}

} // namespace

OsResult<std::string> pipe_socket_path(std::string_view pipe_name) {
    if (!pipe_name.starts_with(kPipePrefix))
        return os_fail(win32::invalid_parameter);
    auto name = pipe_name.substr(kPipePrefix.size());
    if (!valid_pipe_name(name))
        return os_fail(win32::invalid_parameter);
    auto folder = prepare_pipe_folder();
    // The reason in words is dropped here; a caller that wants to show it has to call
    // prepare_pipe_folder itself.
    if (!folder)
        return os_fail(win32::access_denied);
    return *folder + "/" + std::string(name);
}

PipeStream::~PipeStream() {
    if (fd_ >= 0)
        close(fd_);
}

// The kernel recorded these credentials when the connection was made, so the other end cannot
// choose them by what it sends.
OsResult<std::uint32_t> PipeStream::peer_pid() {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return os_fail(win32::invalid_handle);
    return static_cast<std::uint32_t>(credentials.pid);
}

// Needed for streams from try_accept, which start non-blocking; those from open_pipe block
// already.
OsResult<void> PipeStream::set_blocking() {
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return from_errno();
    return {};
}

// send may take only part of the bytes, so the loop goes on with the rest. On a non-blocking
// stream a full socket buffer ends it with an error, possibly after a part has gone out.
OsResult<void> PipeStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default, instead of returning EPIPE.
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return from_errno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

OsResult<std::size_t> PipeStream::read_some(char* buffer, std::size_t size) {
    while (true) {
        ssize_t n = recv(fd_, buffer, size, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // A reset means the other end is gone, which callers see as an ordinary end of the pipe.
        // On a non-blocking stream, having no data yet is an error and not 0.
        if (errno == ECONNRESET)
            return std::size_t{0};
        return from_errno();
    }
}

OsResult<std::unique_ptr<PipeListener>> PipeListener::create(std::string_view pipe_name) {
    auto address = address_of(pipe_name);
    if (!address)
        return std::unexpected(address.error());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return from_errno();
    // bind fails when the name exists: the first instance only
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0 || listen(fd, 1) != 0) {
        // Taken before close, which may overwrite errno.
        auto error = from_errno();
        close(fd);
        return error;
    }
    // The path is kept because closing a socket does not remove its file; the listener has to
    // unlink it.
    return std::unique_ptr<PipeListener>(new PipeListener(fd, address->sun_path));
}

PipeListener::~PipeListener() {
    if (fd_ >= 0)
        close(fd_);
    unlink(path_.c_str());
}

OsResult<std::unique_ptr<PipeStream>> PipeListener::try_accept() {
    if (fd_ < 0)
        return os_fail(win32::invalid_handle);
    int client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
        // A null pointer inside a successful result means no client yet, so callers must check
        // both the result and the pointer. An interrupted call counts the same and is simply tried
        // again later.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return std::unique_ptr<PipeStream>();
        return from_errno();
    }
    // one instance: nobody else may come after the first client
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    return std::make_unique<PipeStream>(client);
}

OsResult<std::unique_ptr<PipeStream>> open_pipe(std::string_view pipe_name) {
    auto address = address_of(pipe_name);
    if (!address)
        return std::unexpected(address.error());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return from_errno();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
        auto error = from_errno();
        close(fd);
        return error;
    }
    return std::make_unique<PipeStream>(fd);
}

ProcessWatch::ProcessWatch(pid_t pid) : pid_(pid) {
    // Stays negative when the system gives no descriptor; wait_exited then polls at intervals
    // instead.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

ProcessWatch::~ProcessWatch() {
    if (pidfd_ >= 0)
        close(pidfd_);
    // waitpid blocks until the child ends, so it runs on its own thread, which takes a copy of the
    // id because this object will be gone. Without it the ended child would stay a zombie.
    if (pid_ > 0)
        std::thread([pid = pid_] { waitpid(pid, nullptr, 0); }).detach();
}

bool ProcessWatch::wait_exited(std::chrono::milliseconds timeout) {
    auto exited = [&] {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, which reserves its id for the destructor's waitpid.
        // With WNOHANG the call also returns 0 when nothing has ended, so si_pid has to be
        // compared as well.
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    };
    if (pidfd_ >= 0) {
        pollfd fd{pidfd_, POLLIN, 0};
        // The second check covers a poll that was interrupted or timed out just as the child
        // ended.
        return poll(&fd, 1, static_cast<int>(timeout.count())) > 0 || exited();
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is checked before the deadline, so a timeout of 0 still gives one real answer.
    while (!exited()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelvaro::platform
