/*
 * Lets one process per name run as primary and has later starts pass their start message to it. A
 * non-blocking flock alone decides who is primary; the socket file is only the way to reach that
 * process, and whoever wins the lock removes it and binds it anew. The sender writes one compact
 * JSON object and closes its sending side; the server reads to the end of the stream, answers
 * kAcknowledge and runs the callback. Senders that connect between acquire() and serve() wait in
 * the listen backlog.
 */
#include "app/shell/gtk/instance_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "core/base/json.hpp"

namespace pelvaro::app {

namespace json = base::json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxMessageBytes = 1 << 20;
// Bounds each single send and receive, and also sets the deadline in acquire(). The deadline is
// looked at between attempts, so one slow attempt can stretch the total wait beyond five seconds.
constexpr auto kHandOverTimeout = 5s;
constexpr std::string_view kAcknowledge = "ok\n";

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

base::CoreError errno_error(int code) {
    return base::io_error_from_errno(code);
}

base::CoreError guard_error(std::string_view detail) {
    return base::message_error(
        fmt::format("Der Schutz vor einem zweiten Start ließ sich nicht einrichten ({}).", detail));
}

// None when the path and its terminating zero do not fit: with the 108 bytes of Linux, 107
// characters are the longest path.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void set_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
               .tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE and end the
        // process instead of failing with EPIPE. A short send is normal; the loop goes on with the
        // rest.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads to the end of the stream, at most `limit` bytes; none on error, time-out or overflow.
std::optional<std::string> read_all(int fd, std::size_t limit) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        // Tested before appending, so `out` never grows past the limit; exactly `limit` bytes
        // still pass.
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// True when the instance behind the socket took the message.
bool hand_over(const sockaddr_un& address, const InstanceMessage& ours) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0)
        return false;
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    set_timeout(fd.fd, kHandOverTimeout);
    // The server reads until the end of the stream, so the sending side must be shut down;
    // otherwise both ends would wait for each other until the time-out.
    if (!write_all(fd.fd, encode_instance_message(ours)) || ::shutdown(fd.fd, SHUT_WR) != 0)
        return false;
    // This read ends when the server closes the connection, which it does after its callback has
    // returned.
    auto reply = read_all(fd.fd, 64);
    return reply && *reply == kAcknowledge;
}

} // namespace

// Members are destroyed in reverse order, so the listener is closed before the lock is released to
// a next holder.
struct InstanceGuard::Held {
    Fd lock;
    Fd listener;
    bool serving = false;
};

std::string encode_instance_message(const InstanceMessage& message) {
    json::Value value = json::Value::object();
    value["arguments"] = message.arguments;
    value["workingDir"] = message.working_dir;
    return json::write_compact(value);
}

std::optional<InstanceMessage> decode_instance_message(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return std::nullopt;
    InstanceMessage message;
    auto read = json::read_record(*value, {.name = "InstanceMessage"}, [&](auto& f) {
        f("arguments", message.arguments, json::Need::required);
        f("workingDir", message.working_dir, json::Need::required);
    });
    if (!read)
        return std::nullopt;
    return message;
}

base::Result<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& folder, std::string_view name,
                                                   const InstanceMessage& ours) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec)
        return base::fail(errno_error(ec.value()));
    // Only this last folder gets mode 0700; its parents are created with the default permissions.
    // One that already exists is accepted with the mode it has.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return base::fail(errno_error(errno));
    const std::filesystem::path socket_path = folder / fmt::format("{}.sock", name);
    auto address = socket_address(socket_path);
    if (!address)
        return base::fail(guard_error(fmt::format("Pfad zu lang: {}", socket_path.string())));

    auto lock_path = folder / fmt::format("{}.lock", name);
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and with it the
    // lock. The file itself stays in place: after an unlink, two starts could lock two different
    // files of the same name.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.fd < 0)
        return base::fail(errno_error(errno));

    // The holder may be between taking the lock and listening, or just ending: keep trying both
    // sides for a while.
    const auto deadline = std::chrono::steady_clock::now() + kHandOverTimeout;
    for (;;) {
        // Owning the lock shows that no other instance is primary, so a leftover socket file may
        // go; bind would fail on it with EADDRINUSE.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socket_path.c_str()); // left behind by an instance that crashed
            Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (listener.fd < 0)
                return base::fail(errno_error(errno));
            if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
                ::listen(listener.fd, 8) != 0)
                return base::fail(errno_error(errno));
            auto held = std::make_shared<Held>();
            held->lock = std::move(lock);
            held->listener = std::move(listener);
            return InstanceGuard(Role::primary, std::move(held));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return base::fail(errno_error(errno));
        if (hand_over(*address, ours))
            return InstanceGuard(Role::handed_over, nullptr);
        // Checked after the attempt, so at least one hand-over is tried. When each attempt fails
        // at once, the 50 ms pauses allow about 5000 / 50 = 100 of them.
        if (std::chrono::steady_clock::now() >= deadline)
            return base::fail(base::message_error("Pelvaro läuft bereits, antwortet aber nicht."));
        std::this_thread::sleep_for(50ms);
    }
}

InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&&) noexcept = default;
InstanceGuard::~InstanceGuard() = default;

void InstanceGuard::serve(std::function<void(InstanceMessage)> on_second_start) {
    // A moved-from guard still says primary but has a null `held_`, and a second call would start
    // a second accept loop; both are ignored.
    if (role_ != Role::primary || !held_ || held_->serving)
        return;
    held_->serving = true;
    // The thread shares the held descriptors, so they stay open as long as it runs.
    std::thread([held = held_, on_second_start = std::move(on_second_start)] {
        for (;;) {
            Fd client(::accept4(held->listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                    continue;
                return;
            }
            // SO_PEERCRED gives the user the kernel recorded for the peer at connect time; a
            // process of another user is dropped without an answer.
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(client.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
                continue;
            set_timeout(client.fd, kHandOverTimeout);
            auto text = read_all(client.fd, kMaxMessageBytes);
            if (!text)
                continue;
            auto message = decode_instance_message(*text);
            if (!message)
                continue;
            write_all(client.fd, kAcknowledge);
            on_second_start(std::move(*message));
        }
    }).detach();
}

} // namespace pelvaro::app
