/*
 * Streams an HTTP body into a part file, hashes it on the way and renames it once size and digest
 * hold. download_file prepares the paths, cleans up and renames; fetch_to_part sends the request,
 * runs the copy loop and makes the checks, then hands the open file back in Written. Hash and file
 * are fed from the same buffer, so the digest covers the bytes that were written. ProgressEmitter
 * turns the byte counts into throttled events.
 */
#include "core/update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using base::fail;
using base::message_error;

constexpr std::size_t kReadBuffer = 131'072; // 128 KiB

base::CoreError errno_error() {
    return base::io_error_from_errno(errno);
}

// Owns one descriptor, with -1 for none. It can be moved by construction only, which is what
// Written needs to carry it out of fetch_to_part.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Leaves the source at -1, so only one of the two destructors closes the descriptor.
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // A new file under the name; an old one, or a link planted there, is removed first.
    Result<void> create(const fs::path& path) {
        fd_ = TRY(base::create_fresh_file(path));
        return {};
    }

    // Bytes read; 0 at the end.
    Result<std::size_t> read(char* data, std::size_t size) {
        for (;;) {
            ssize_t n = ::read(fd_, data, size);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                return fail(errno_error());
        }
    }

    // Continues a short write where it stopped, so success means that all `size` bytes were taken.
    Result<void> write_all(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno_error());
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }

    Result<void> sync() {
        if (::fsync(fd_) != 0)
            return fail(errno_error());
        return {};
    }

    Result<void> close() {
        // Given up first, so the destructor does not close the number again, whatever close
        // reports.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            return fail(errno_error());
        return {};
    }

private:
    int fd_ = -1;
};

// Only a plain unsigned decimal counts; anything else leaves the total unknown.
std::optional<std::uint64_t> parse_length(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // The end has to be reached as well: "1024" counts, while "1024 ", "1,024" and "-1" do not. A
    // number too large for 64 bits is reported in ec.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

struct Written {
    std::string digest;
    File part;
};

// From the request to the checked part file, still open.
Result<Written> fetch_to_part(const HttpAgent& agent, std::string_view address, const fs::path& part_path,
                              const ExpectedFile& expected, const std::atomic<bool>& cancel, ProgressEmitter& emitter) {
    auto response = http_send_get(agent, address, &cancel);
    if (!response)
        return fail(http_error_message(response.error()));
    std::optional<std::uint64_t> total =
        expected.size ? expected.size : parse_length(response->header("content-length"));
    // A given size is the cap itself, and expected.max then plays no part. Without one, a
    // content-length above expected.max does not stop the request at once; the loop fails as soon
    // as the count passes the cap.
    std::uint64_t cap = expected.size.value_or(expected.max);

    File part;
    TRY(part.create(part_path));
    Sha256 sha;
    std::uint64_t count = 0;
    std::vector<char> buffer(kReadBuffer);
    for (;;) {
        // Relaxed order is enough, as the flag guards no other data. The flag also went to
        // http_send_get, so a cancel may show up as a read failure instead; both ways give the
        // same message.
        if (cancel.load(std::memory_order_relaxed))
            return fail(message_error("Der Download wurde abgebrochen."));
        auto n = response->read(buffer);
        if (!n && n.error().kind == HttpFailure::Kind::cancelled)
            return fail(message_error("Der Download wurde abgebrochen."));
        if (!n)
            return fail(message_error(fmt::format("Der Download ist abgebrochen ({}).", n.error().text)));
        if (*n == 0)
            break;
        count += *n;
        // Tested before hashing and writing, so the block that passes the cap never reaches the
        // disk.
        if (count > cap)
            return fail(message_error("Die Datei ist größer als angegeben."));
        sha.update(buffer.data(), *n);
        TRY(part.write_all(buffer.data(), *n));
        emitter.report(count, total);
    }
    // Brings the content to the disk before the caller renames the file, so the final name does
    // not stand for data still waiting to be written.
    TRY(part.sync());
    // Catches a body that ended early. With neither an expected size nor a usable content-length
    // there is no total, and this check falls away.
    if (total && count != *total)
        return fail(message_error("Die Datei ist unvollständig."));
    std::string digest = sha.hex();
    if (expected.sha256 && !base::ascii_equal_ignore_case(digest, *expected.sha256))
        return fail(message_error("Die Prüfsumme stimmt nicht. Die Datei wurde verworfen."));
    return Written{std::move(digest), std::move(part)};
}

} // namespace

base::json::Value write_json(const DownloadProgress& progress) {
    base::json::Value value = base::json::Value::object();
    value["id"] = progress.id;
    value["done"] = progress.done;
    // An unknown total is sent as null, so the key is there in either case.
    value["total"] = progress.total ? base::json::Value(*progress.total) : base::json::Value(nullptr);
    return value;
}

// Setting last_ one second back, ten times the interval, lets the first report through without a
// flag of its own. Sink and clock are kept as pointers and have to outlive the emitter.
ProgressEmitter::ProgressEmitter(EventSink& sink, std::string event, std::string id, const base::Clock& clock)
    : sink_(&sink), event_(std::move(event)), id_(std::move(id)), clock_(&clock),
      last_(clock.mono_now() - std::chrono::seconds(1)) {}

void ProgressEmitter::report(std::uint64_t done, std::optional<std::uint64_t> total) {
    auto now = clock_->mono_now();
    // With a total of 1000, reports at 0, 50 and 120 ms send the first and the third; one at 130
    // ms with 1000 done goes out despite the short gap.
    bool reached = total && done >= *total;
    if (now - last_ <= kProgressInterval && !reached)
        return;
    last_ = now;
    sink_->emit(event_, write_json(DownloadProgress{.id = id_, .done = done, .total = total}));
}

ProgressEmitter new_progress_emitter(EventSink& sink, std::string event, std::string id, const base::Clock& clock) {
    return ProgressEmitter(sink, std::move(event), std::move(id), clock);
}

Result<std::string> download_file(const HttpAgent& agent, std::string_view address, const fs::path& destination,
                                  const ExpectedFile& expected, const std::atomic<bool>& cancel,
                                  ProgressEmitter emitter) {
    if (destination.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec)
            return fail(base::io_error_from(ec));
    }
    fs::path part_path = destination;
    // Replaces the extension instead of appending to it: "setup.exe" is loaded as "setup.part".
    // The same folder keeps the later rename within one directory.
    part_path.replace_extension("part");

    auto written = fetch_to_part(agent, address, part_path, expected, cancel, emitter);
    // The File inside fetch_to_part is already destroyed here, so its descriptor is closed before
    // the name is removed.
    if (!written) {
        std::error_code ignored;
        fs::remove(part_path, ignored);
        return fail(std::move(written).error());
    }
    // From here on a failure leaves the checked part file for a look.
    TRY(written->part.close());
    std::error_code ec;
    // Until this step an older file at the destination is untouched; the rename then replaces it
    // in one go.
    fs::rename(part_path, destination, ec);
    if (ec)
        return fail(base::io_error_from(ec));
    return std::move(written->digest);
}

} // namespace pelvaro::update
