/*
 * Tests the download of a file over HTTPS together with its progress reports and its digest. The
 * fixture runs a local server, an agent set up with that server's certificate authority, and a
 * clock that moves only when a test moves it. Data goes to a .part name first and reaches the
 * destination only once the checks have passed; a failed try has to remove the .part file and
 * leave the destination as it was. A hook in the recording sink lets tests look at the disk,
 * cancel or advance the clock in the middle of a transfer.
 */
#include "core/update/download.hpp"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "pelvaro/platform/hex.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/planted_link.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;

// Digests everything in a single OpenSSL call, so the expected value does not depend on the
// piecewise reading being tested.
std::string sha256_of(std::string_view bytes) {
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return platform::encode_hex(digest);
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Bytes that differ from one position to the next, so a lost or doubled piece changes the digest.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The first term alone would repeat every 256 bytes. Adding i / 7 shifts each round: position
    // 0 holds 0, but position 256 holds 36.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

struct RecordingSink final : EventSink {
    std::vector<std::pair<std::string, Value>> events;
    // Runs after the event is stored, so a hook can read the newest one from events.back(). It
    // runs on whichever thread emits.
    std::function<void()> on_emit;

    void emit(std::string_view event, const Value& payload) override {
        events.emplace_back(std::string(event), payload);
        // Calling an empty std::function would throw, and many tests set no hook.
        if (on_emit)
            on_emit();
    }
};

std::string text_of(const base::CoreError& error) {
    return base::format_core_error(error);
}

TEST(ProgressEmitter, ReportsFirstAtOnceThenEveryHundredMillisecondsAndAtTheTotal) {
    test::FakeClock clock;
    RecordingSink sink;
    ProgressEmitter emitter = new_progress_emitter(sink, "update-progress", "1.4.0", clock);
    std::vector<std::uint64_t> reported;
    auto step = [&](std::chrono::milliseconds pass, std::uint64_t done) {
        clock.advance(pass);
        // Whether a report got through is seen from the sink having grown.
        std::size_t before = sink.events.size();
        emitter.report(done, 1000);
        if (sink.events.size() > before)
            reported.push_back(done);
    };
    step(0ms, 10);   // first: always
    step(50ms, 20);  // 50 ms
    step(50ms, 30);  // exactly 100 ms: not more than the interval
    step(1ms, 40);   // 101 ms
    step(0ms, 1000); // the total, however soon
    // Reports held back do not restart the interval: 40 comes only 1 ms after 30 but 101 ms after
    // 10, the last one let through. The 1000 follows with no time passed, purely because it
    // reaches the total.
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{10, 40, 1000}));
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].first, "update-progress");
    EXPECT_EQ(base::json::write_compact(sink.events[0].second), R"({"id":"1.4.0","done":10,"total":1000})");

    emitter.report(5, std::nullopt);
    EXPECT_EQ(sink.events.size(), 3u); // an unknown total is never "reached"
}

TEST(DownloadProgress, WritesAnUnknownTotalAsNull) {
    EXPECT_EQ(base::json::write_compact(write_json(DownloadProgress{.id = "hwinfo", .done = 7})),
              R"({"id":"hwinfo","done":7,"total":null})");
}

TEST(Sha256File, DigestsContentInLowerCaseHex) {
    test::TempDir dir;
    // 786,437 bytes, which is no multiple of 262,144, so a short piece is left at the end.
    std::string big = pattern(3 * 262'144 + 5); // across several reading chunks
    test::write_file(dir / "abc", "abc");
    test::write_file(dir / "empty", "");
    test::write_file(dir / "big", big);
    // The known digests of "abc" and of empty input check the result without the help of
    // sha256_of. An empty file has a digest like any other and is no error.
    EXPECT_EQ(sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_file(dir / "big"), sha256_of(big));

    // A folder has to fail in the same way as a missing file, with an error and not with the
    // digest of nothing.
    for (const fs::path& path : {dir / "missing", dir.path()}) {
        auto missing = sha256_file(path);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind(), base::CoreErrorKind::io);
        EXPECT_TRUE(text_of(missing.error()).starts_with("Dateifehler: ")) << text_of(missing.error());
    }
}

class DownloadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::HttpsServer server;
    // Needs the running server's certificate, so server has to stay declared above it. In the same
    // way dir comes before the paths built from it.
    HttpAgent agent = *make_http_agent(server.ca_pem());
    test::FakeClock clock;
    RecordingSink sink;
    // Atomic, because one test sets it while a download runs on another thread.
    std::atomic<bool> cancel = false;
    // Neither folder exists at the start, so a successful download has to create both.
    fs::path destination = dir / "updates" / "setups" / "Setup_1.4.0.exe";
    fs::path part = dir / "updates" / "setups" / "Setup_1.4.0.part";

    Result<std::string> download(const std::string& path, const ExpectedFile& expected) {
        // Each call gets a new emitter, so the first chunk of every download is reported at once,
        // even if the clock has not moved since the last one.
        return download_file(agent, server.url(path), destination, expected, cancel,
                             new_progress_emitter(sink, "update-progress", "1.4.0", clock));
    }

    std::vector<std::uint64_t> reported_done() const {
        std::vector<std::uint64_t> done;
        for (const auto& [event, payload] : sink.events)
            done.push_back(payload["done"].get<std::uint64_t>());
        return done;
    }
};

TEST_F(DownloadTest, WritesTheCheckedFileAndGivesItsDigest) {
    std::string body = pattern(300'007);
    server.serve("/releases/1.4.0/Setup.exe", body);
    bool part_seen = false;
    // Stays true once a report has found the .part file in place while the destination was still
    // absent.
    sink.on_emit = [&] { part_seen = part_seen || (fs::exists(part) && !fs::exists(destination)); };

    // The expected digest is given in capitals and the returned one is in lower case, so the
    // comparison must ignore case.
    auto digest = download("/releases/1.4.0/Setup.exe", {.size = body.size(), .sha256 = upper(sha256_of(body))});

    ASSERT_TRUE(digest) << text_of(digest.error());
    EXPECT_EQ(*digest, sha256_of(body));
    EXPECT_EQ(test::read_file(destination), body);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(part_seen) << "written under the .part name first";
    EXPECT_EQ(server.request_header("/releases/1.4.0/Setup.exe", "User-Agent"), "Pelvaro");
}

TEST_F(DownloadTest, ReportsTheFirstChunkAtOnceAndTheLastAtTheTotal) {
    std::string body = pattern(1'000'000);
    server.serve("/file", body);
    ASSERT_TRUE(download("/file", {.size = body.size()}));
    // The clock stands still: only the first chunk and the one that reaches the total get through.
    std::vector<std::uint64_t> done = reported_done();
    ASSERT_EQ(done.size(), 2u);
    // The size of the first chunk depends on how the data arrives, so only its bounds are checked.
    EXPECT_GT(done[0], 0u);
    EXPECT_LT(done[0], body.size());
    EXPECT_EQ(done[1], body.size());
    for (const auto& [event, payload] : sink.events) {
        EXPECT_EQ(event, "update-progress");
        EXPECT_EQ(payload["id"], "1.4.0");
        EXPECT_EQ(payload["total"], body.size());
    }
}

TEST_F(DownloadTest, TakesTheTotalFromContentLengthWhenNoSizeIsExpected) {
    std::string body = pattern(200'000);
    server.serve("/file", body);
    ASSERT_TRUE(download("/file", {}));
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().second["total"], body.size());
    // With the clock standing still, this last report gets through only because the total is
    // known. Had Content-Length been ignored, the first chunk would be the only one reported.
    EXPECT_EQ(reported_done().back(), body.size());
}

TEST_F(DownloadTest, WithoutAnyLengthTheTotalIsNullAndMaxIsTheCap) {
    std::string body = pattern(400'000);
    server.serve_chunked("/chunked", body);
    auto digest = download("/chunked", {});
    ASSERT_TRUE(digest) << text_of(digest.error());
    EXPECT_EQ(*digest, sha256_of(body));
    ASSERT_FALSE(sink.events.empty());
    for (const auto& [event, payload] : sink.events)
        EXPECT_TRUE(payload["total"].is_null());

    // One byte less than the body. No length is announced, so the limit has to be applied to the
    // bytes as they arrive.
    auto capped = download("/chunked", {.max = body.size() - 1});
    ASSERT_FALSE(capped);
    EXPECT_EQ(text_of(capped.error()), "Die Datei ist größer als angegeben.");
}

TEST_F(DownloadTest, RefusedDownloadsLeaveNothingBehind) {
    std::string body = pattern(150'000);
    test::PlainHttpServer plain;
    plain.serve("/file", body);
    server.serve("/file", body);
    server.serve("/short", body.substr(0, body.size() - 1));
    server.serve("/long", body + "x");
    server.serve_cut("/cut", body);
    // The plain server really offers the file, so following the redirect would succeed. The
    // refusal therefore comes from the address, and the hit count at the end shows that it was
    // never contacted.
    server.redirect("/to-http", plain.url("/file"));
    struct Case {
        std::string path;
        ExpectedFile expected;
        std::string_view text;
    } cases[] = {
        {"/short", {.size = body.size()}, "Die Datei ist unvollständig."},
        {"/long", {.size = body.size()}, "Die Datei ist größer als angegeben."},
        {"/file",
         {.size = body.size(), .sha256 = sha256_of(body + "x")},
         "Die Prüfsumme stimmt nicht. Die Datei wurde verworfen."},
        {"/file", {.max = body.size() - 1}, "Die Datei ist größer als angegeben."},
        {"/missing", {}, "Die Datei wurde auf dem Server nicht gefunden (404)."},
        {"/to-http", {}, "Es sind nur HTTPS-Adressen erlaubt."},
        {"/cut", {}, "Der Download ist abgebrochen ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::create_directories(part.parent_path());
        // A leftover is planted for each case, so even failures that never get as far as the
        // file's bytes, such as /missing and /to-http, have to clear it.
        test::write_file(part, "left from an earlier try");
        auto result = download(c.path, c.expected);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), base::CoreErrorKind::message);
        // Only the beginning is compared, because the text for a broken connection goes on with a
        // reason in parentheses.
        EXPECT_TRUE(text_of(result.error()).starts_with(c.text)) << text_of(result.error());
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(destination));
    }
    EXPECT_EQ(plain.hits("/file"), 0);
}

TEST_F(DownloadTest, AFailedDownloadLeavesAnEarlierFileAlone) {
    std::string body = pattern(100'000);
    server.serve("/file", body);
    fs::create_directories(destination.parent_path());
    test::write_file(destination, "the installer that was there");
    // The size is right, so the body arrives in full and only the digest refuses it. The old
    // installer survives because the destination is not touched before that check.
    auto result = download("/file", {.size = body.size(), .sha256 = std::string(64, '0')});
    ASSERT_FALSE(result);
    EXPECT_EQ(test::read_file(destination), "the installer that was there");

    ASSERT_TRUE(download("/file", {.size = body.size(), .sha256 = sha256_of(body)}));
    EXPECT_EQ(test::read_file(destination), body); // a good one replaces it
}

TEST_F(DownloadTest, ALinkPlantedAtThePartNameIsNeverWrittenThrough) {
    std::string body = pattern(100'000);
    server.serve("/file", body);
    fs::create_directories(part.parent_path());
    // The refused round comes first, so the destination checked after the loop can only come from
    // the good one. The .part name has to be free again before the second link is planted.
    for (bool good : {false, true}) {
        SCOPED_TRACE(good ? "a good download" : "a refused download");
        test::PlantedLink link(part, dir / (good ? "good.txt" : "refused.txt"));
        auto result = download("/file", {.size = body.size(), .sha256 = good ? sha256_of(body) : std::string(64, '0')});
        EXPECT_EQ(result.has_value(), good);
        EXPECT_TRUE(link.left_alone());
        EXPECT_FALSE(fs::exists(part));
    }
    EXPECT_EQ(test::read_file(destination), body);
    // Had the planted link itself been renamed into place, the destination would now be a link.
    EXPECT_FALSE(fs::is_symlink(destination));
}

TEST_F(DownloadTest, CancelStopsAtTheNextChunk) {
    std::string body = pattern(2'000'000);
    server.serve("/file", body);
    sink.on_emit = [&] { cancel = true; };
    auto result = download("/file", {.size = body.size()});
    ASSERT_FALSE(result);
    EXPECT_EQ(text_of(result.error()), "Der Download wurde abgebrochen.");
    // A download that ran to the end would have added a second event at the total, even with the
    // clock standing still.
    EXPECT_EQ(sink.events.size(), 1u);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(destination));

    // Already set: nothing is read at all.
    sink.events.clear();
    // The flag is still set from the first half of the test.
    auto before = download("/file", {.size = body.size()});
    ASSERT_FALSE(before);
    EXPECT_EQ(text_of(before.error()), "Der Download wurde abgebrochen.");
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(DownloadTest, CancelEndsADownloadWhileTheServerSendsNothing) {
    const std::string sent = pattern(50'000);
    // The server falls silent at three points: before the response head, after it, and after
    // 50,000 bytes of the body.
    server.hang("/no-head");
    server.stall("/after-head");
    server.stall("/in-body", sent);
    // Every report moves the clock on, so that each chunk is reported and the test sees when all
    // the bytes the server sent have arrived.
    std::mutex mutex;
    std::condition_variable reported;
    std::uint64_t received = 0;
    sink.on_emit = [&] {
        clock.advance(1s);
        // received is written on the download's thread and read on the test's thread, so both
        // sides hold the mutex.
        std::lock_guard lock(mutex);
        received = sink.events.back().second["done"].get<std::uint64_t>();
        reported.notify_all();
    };
    struct Case {
        const char* path;
        std::uint64_t received;
    } cases[] = {{"/no-head", 0}, {"/after-head", 0}, {"/in-body", sent.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Still set from the round before; it would end this download before the server was ever
        // asked.
        cancel = false;
        received = 0;
        std::optional<Result<std::string>> result;
        // The call blocks while the server is silent, so it runs on a thread of its own and leaves
        // the test free to cancel. result is read only after the join.
        std::thread running([&] { result = download(c.path, {}); });
        // Cancelling before the request has reached the silent point would test the easy case of a
        // flag set early. These checks are EXPECT on purpose: an ASSERT would return with the
        // thread still joinable, and its destructor would end the program.
        EXPECT_TRUE(server.wait_for_stalls(c.path));
        {
            std::unique_lock lock(mutex);
            // Returns at once where 0 is expected. For /in-body it waits until all 50,000 bytes
            // are reported; the 10 s are only an upper limit.
            EXPECT_TRUE(reported.wait_for(lock, 10s, [&] { return received == c.received; }));
        }
        cancel = true;
        // The server sends nothing more, so the cancel text below shows that the flag is noticed
        // even while no data arrives.
        running.join();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(*result);
        EXPECT_EQ(text_of(result->error()), "Der Download wurde abgebrochen.");
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(DownloadTest, ABodyFromWhichNothingMoreComesStalls) {
    server.stall("/stalled", pattern(50'000));
    // Shortened to keep the test quick. The limit runs on real time, since the fake clock never
    // moves here, and the error text repeats it.
    agent = agent.with_stall_timeout(300ms);
    auto result = download("/stalled", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(text_of(result.error()), "Der Download ist abgebrochen (no data received for 300 ms).");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(DownloadTest, ADestinationFolderThatCannotBeMadeIsAFileError) {
    // A file stands where the first folder should be, so creating the path fails. That gives an io
    // error, unlike the message kind of refused downloads, and it happens before the server is
    // asked, as the hit count shows.
    test::write_file(dir / "updates", "a file where the folder should be");
    auto result = download("/file", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), base::CoreErrorKind::io);
    EXPECT_EQ(server.hits("/file"), 0);
}

} // namespace
} // namespace pelvaro::update
