#pragma once

// Large files streamed to disk: written to a ".part" file beside the destination with a running
// SHA-256, checked for size and digest, and only then renamed to their final name.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/update/file_digest.hpp"
#include "core/update/http_client.hpp"

namespace pelvaro::update {

inline constexpr std::uint64_t kDefaultDownloadMax = 524'288'000; // 500 MiB

// What a download must match.
struct ExpectedFile {
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;       // 64 hexadecimal digits, either case
    std::uint64_t max = kDefaultDownloadMax; // the cap when no size is given
};

// The payload of "update-progress" and "tool-progress".
struct DownloadProgress {
    std::string id;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
};

base::json::Value write_json(const DownloadProgress& progress); // {"id","done","total"}

// Where events go: the running application, or a recorder in the tests. Sending is fire and
// forget: a sink keeps its own failures to itself.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const base::json::Value& payload) = 0;
};

inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Sends the progress of one download, at most about ten times a second, plus once when a known
// total is reached. The first report always goes out.
class ProgressEmitter {
public:
    ProgressEmitter(EventSink& sink, std::string event, std::string id, const base::Clock& clock);

    void report(std::uint64_t done, std::optional<std::uint64_t> total);

private:
    EventSink* sink_;
    std::string event_;
    std::string id_;
    const base::Clock* clock_;
    base::MonoTime last_;
};

ProgressEmitter new_progress_emitter(EventSink& sink, std::string event, std::string id,
                                     const base::Clock& clock = base::system_clock());

// Streams `address` to `destination` and gives the SHA-256 of what was written (lower case).
// A failed download leaves neither the ".part" file nor a changed destination behind.
Result<std::string> download_file(const HttpAgent& agent, std::string_view address,
                                  const std::filesystem::path& destination, const ExpectedFile& expected,
                                  const std::atomic<bool>& cancel, ProgressEmitter emitter);

} // namespace pelvaro::update
