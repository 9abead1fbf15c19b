/*
 * Keeps benchmarks in a database table: the record as JSON text in one column, the frame times as
 * a packed blob in another. Lists are built through each_stored_text, which holds the database
 * lock while it hands the texts to a callback row by row. An edit loads the records, changes one
 * and writes back just its text. Frame times are loaded separately by id and can then be condensed
 * into chart points.
 */
#include "core/bench/benchmark_store.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/base/text.hpp"

namespace pelvaro::bench {
namespace {

// Repeats the two limits below, so text and constants have to change together.
constexpr std::string_view kEditLimits = "Der Name muss 1 bis 80 Zeichen lang sein, die Notiz höchstens 2000.";
constexpr std::size_t kMaxNameChars = 80;
constexpr std::size_t kMaxNotesChars = 2000;

// encode_frames and decode_frames move the bits of a float through a 32-bit integer, and the
// stored blobs rely on this format.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// Each stored data text, newest first. Sorted with their texts, the rows of long runs would pass
// tens of megabytes through the database's sorter and its temporary files; the keys are sorted
// alone and each text read after them. A row deleted in between is left out.
template <class Each> Result<void> each_stored_text(store::Database& database, Each&& each) {
    auto lock = database.lock();
    std::vector<std::int64_t> rows;
    {
        // The inner scope ends this statement before the texts are read. rowid settles the order
        // of rows with equal created_at, the higher one first.
        auto order = TRY(lock->prepare("SELECT rowid FROM benchmarks ORDER BY created_at DESC, rowid DESC"));
        while (TRY(order.step()))
            rows.push_back(TRY(order.column_int64(0)));
    }
    for (std::int64_t rowid : rows) {
        auto stmt = TRY(lock->prepare("SELECT data FROM benchmarks WHERE rowid=?1"));
        TRY(stmt.bind(1, rowid));
        // A failing callback ends the walk, so a single unreadable text fails the whole list.
        if (TRY(stmt.step()))
            TRY(each(TRY(stmt.column_text(0))));
    }
    return {};
}

} // namespace

Result<std::vector<Benchmark>> load_benchmarks(store::Database& database) {
    std::vector<Benchmark> benchmarks;
    TRY(each_stored_text(database, [&](const std::string& text) -> Result<void> {
        benchmarks.push_back(TRY(read_benchmark(text)));
        return {};
    }));
    return benchmarks;
}

Result<base::json::Value> load_benchmark_list(store::Database& database) {
    auto list = base::json::Value::array();
    TRY(each_stored_text(database, [&](const std::string& text) -> Result<void> {
        // For a row already in written form this passes the parsed value on, which spares building
        // the JSON anew.
        list.push_back(TRY(read_benchmark_value(text)));
        return {};
    }));
    return list;
}

Result<void> insert_benchmark(store::Database& database, const Benchmark& benchmark,
                              std::span<const double> frame_times) {
    // Empty frame times give an empty blob, stored as NULL below; load_benchmark_frames turns that
    // back into an empty vector.
    auto blob = encode_frames(frame_times);
    auto lock = database.lock();
    // written finite: a NaN load written as null would make this row, and with it the whole list,
    // unreadable
    std::string data = write_benchmark(benchmark);
    auto stmt = TRY(lock->prepare("INSERT INTO benchmarks(id,created_at,data,frames) VALUES(?1,?2,?3,?4)"));
    TRY(stmt.bind(1, std::string_view(benchmark.id)));
    TRY(stmt.bind(2, std::string_view(benchmark.created_at)));
    TRY(stmt.bind(3, std::string_view(data)));
    if (blob.empty())
        TRY(stmt.bind(4, nullptr));
    else
        TRY(stmt.bind_blob(4, blob));
    return stmt.run();
}

Result<void> remove_benchmark(store::Database& database, std::string_view id) {
    auto lock = database.lock();
    auto stmt = TRY(lock->prepare("DELETE FROM benchmarks WHERE id=?1"));
    TRY(stmt.bind(1, id));
    return stmt.run();
}

Result<std::vector<float>> load_benchmark_frames(store::Database& database, std::string_view id) {
    std::optional<std::vector<std::uint8_t>> blob;
    {
        // The lock is released at the end of this scope, before the blob is decoded.
        auto lock = database.lock();
        auto stmt = TRY(lock->prepare("SELECT frames FROM benchmarks WHERE id=?1"));
        TRY(stmt.bind(1, id));
        // A missing row is an error, unlike a row whose frames are NULL.
        if (!TRY(stmt.step()))
            return base::fail(base::SqliteError{0, "Query returned no rows"});
        blob = TRY(stmt.column_optional_blob(0));
    }
    if (!blob)
        return std::vector<float>{};
    return decode_frames(*blob);
}

// Takes a connection instead of the database and does no locking itself; edit_benchmark holds the
// lock around the call. The result is the connection's change count, read right after the UPDATE.
Result<std::int64_t> store_benchmark_data(store::sqlite::Connection& connection, std::string_view id,
                                          std::string_view data) {
    auto stmt = TRY(connection.prepare("UPDATE benchmarks SET data=?2 WHERE id=?1"));
    TRY(stmt.bind(1, id));
    TRY(stmt.bind(2, data));
    TRY(stmt.run());
    return connection.changes();
}

Result<Benchmark> edit_benchmark(store::Database& database, std::string_view id, std::string_view name,
                                 std::string_view notes, const std::optional<ProfileLink>& profile) {
    std::string_view trimmed = base::trim(name);
    // The limits count characters, not bytes. A name of blanks alone is trimmed to 0 and refused,
    // while the notes are counted and stored with their blanks.
    std::size_t name_chars = base::scalar_count(trimmed);
    if (name_chars == 0 || name_chars > kMaxNameChars || base::scalar_count(notes) > kMaxNotesChars)
        return base::fail(base::message_error(kEditLimits));

    auto benchmarks = TRY(load_benchmarks(database));
    auto found = std::ranges::find(benchmarks, id, &Benchmark::id);
    if (found == benchmarks.end())
        return base::fail(base::message_error("Benchmark nicht gefunden."));
    Benchmark benchmark = std::move(*found);
    benchmark.name = std::string(trimmed);
    benchmark.notes = std::string(notes);
    // Both profile members change together; no profile given means the link is removed, not kept.
    if (profile) {
        benchmark.profile_id = profile->id;
        benchmark.profile_name = profile->name;
    } else {
        benchmark.profile_id.reset();
        benchmark.profile_name.reset();
    }

    auto lock = database.lock();
    TRY(store_benchmark_data(lock.connection(), id, write_benchmark(benchmark)));
    return benchmark;
}

std::vector<std::uint8_t> encode_frames(std::span<const double> frame_times) {
    std::vector<std::uint8_t> bytes(frame_times.size() * 4);
    std::uint8_t* out = bytes.data();
    for (double ms : frame_times) {
        // Narrowed to float, then stored lowest byte first whatever the machine's byte order: 16
        // ms has the bits 0x41800000 and becomes 00 00 80 41.
        auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(ms));
        out[0] = static_cast<std::uint8_t>(bits);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits >> 16);
        out[3] = static_cast<std::uint8_t>(bits >> 24);
        out += 4;
    }
    return bytes;
}

std::vector<float> decode_frames(std::span<const std::uint8_t> bytes) {
    // Integer division drops an incomplete tail: 10 bytes give 2 frames.
    std::vector<float> frames(bytes.size() / 4);
    const std::uint8_t* in = bytes.data();
    for (float& frame : frames) {
        // Widened before shifting, as a byte promoted to int could be shifted into the sign bit.
        std::uint32_t bits =
            std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
        frame = std::bit_cast<float>(bits);
        in += 4;
    }
    return frames;
}

std::vector<ChartPoint> chart_points(std::span<const float> frame_times) {
    std::size_t n = frame_times.size();
    // Rounded up, so that the number of buckets stays within kMaxChartPoints. If that were 100,
    // 250 frames would give buckets of 3 and 84 points, the last with one frame.
    std::size_t size = (n + kMaxChartPoints - 1) / kMaxChartPoints;
    // No frames give 0; raising it to 1 keeps the division below defined, and the result is empty.
    if (size == 0)
        size = 1;
    std::vector<ChartPoint> points;
    points.reserve((n + size - 1) / size);
    double time = 0;
    for (std::size_t start = 0; start < n; start += size) {
        auto bucket = frame_times.subspan(start, std::min(size, n - start));
        // Negative zero is the neutral start of a sum: adding -0.0 to it keeps the sign, which 0.0
        // would lose.
        double sum = -0.0;
        float longest = 0;
        for (float ms : bucket) {
            sum += static_cast<double>(ms);
            // NaN compares false and is passed over
            if (ms > longest)
                longest = ms;
        }
        // Milliseconds become seconds, and the point sits at the end of its bucket: frames of 16,
        // 17 and 17 ms move time on by 0.05.
        time += sum / 1000;
        // The last bucket may be shorter, so the mean divides by its real size.
        points.push_back({time, sum / static_cast<double>(bucket.size()), static_cast<double>(longest)});
    }
    return points;
}

// Written as a bare array without keys, so its readers depend on this order.
base::json::Value write_json(const ChartPoint& point) {
    return base::json::Value::array({point.time, point.mean, point.longest});
}

} // namespace pelvaro::bench
