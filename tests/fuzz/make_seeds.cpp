// Writes well-formed inputs for the fuzz targets, so that they start from the deep paths instead of
// having to find a 5 KB RTSS entry or a complete share file by chance. The records come from the
// program's own writers and so follow every change of theirs.
// Usage: make_seeds FOLDER (writes FOLDER/TARGET/NAME)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "app/shell/gtk/instance_guard.hpp"
#include "app/shell/gtk/window_state.hpp"
#include "core/bench/benchmark.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/share_file.hpp"
#include "core/store/backup.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"
#include "core/system/helper/admin_protocol.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/json_text.hpp"
#include "tests/core/tools/zip_fixture.hpp"
#include "tests/fuzz/manifest_signer.hpp"
#include "tests/support/update_fixtures.hpp"

using namespace pelvaro::system;
using namespace std::literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object bytes of value to offset at, in host byte order and without a bounds check, so
// at + sizeof value must not exceed bytes.size(). T decides how many bytes are written: the
// callers cast sizes to std::uint32_t because a 64-bit value would run over the field behind it.
// memcpy also allows offsets that are not aligned for T.
template <class T> void put(Bytes& bytes, std::uint64_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Creates the target's folder on demand and replaces a file of the same name, so a second run into
// the same folder renews the seeds. The default name serves targets that get a single seed.
void write(const std::filesystem::path& folder, const Bytes& bytes, std::string_view name = "seed") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Goes by the length of the view, not by a terminator, so a text with NUL bytes inside is written
// whole if the view covers them.
void write(const std::filesystem::path& folder, std::string_view text, std::string_view name) {
    write(folder, Bytes(text.begin(), text.end()), name);
}

// Unwraps a result or ends the program with code 1, so a writer that refuses its record stops the
// run instead of leaving an empty or partial seed.
template <class T> T must(pelvaro::base::Result<T> result) {
    if (!result) {
        std::fprintf(stderr, "make_seeds: %s\n", pelvaro::base::format_core_error(result.error()).c_str());
        std::exit(1);
    }
    // The result was taken by value, so its content can be moved out; this lets types through that
    // cannot be copied.
    return std::move(*result);
}

// The default profiles alone, as stored and as shared, in one database in memory.
pelvaro::engine::Profile profiles(const std::filesystem::path& folder) {
    auto db = must(pelvaro::store::open_database(":memory:"));
    if (!pelvaro::engine::seed_default_profiles(*db))
        std::exit(1);
    // Read back from the database rather than built by hand, so the seeds have the form of loaded
    // profiles. The code below needs at least one of them, as stored[0] is used without a check.
    auto stored = must(pelvaro::engine::load_profiles(*db));
    for (std::size_t i = 0; i < stored.size(); ++i)
        write(folder / "profile", pelvaro::engine::profile_text(stored[i]), "default-" + std::to_string(i));
    write(folder / "json", pelvaro::engine::profile_text(stored[0]), "profile");
    // The two share files differ in the number of profiles and in the flag, so both settings of
    // the flag are among the seeds.
    write(folder / "share_file", must(pelvaro::engine::write_share_file(stored, true)), "defaults");
    write(folder / "share_file", must(pelvaro::engine::write_share_file({stored[0]}, false)), "one-without-look");
    // app_records later puts this profile into its save_profile and activate_profile requests.
    return stored[0];
}

void records(const std::filesystem::path& folder) {
    // Written once and used for two targets, as the settings text is also a seed for the plain
    // JSON reader.
    auto settings = pelvaro::base::json::write_compact(pelvaro::store::write_json(pelvaro::store::default_settings()));
    write(folder / "settings", settings, "defaults");
    write(folder / "json", settings, "settings");

    pelvaro::store::Theme theme{.id = "", .name = "Nachtblau", .colors = {}};
    // Goes through the program's own key list, so a colour key added there appears in the seed
    // without a change here.
    for (auto key : pelvaro::store::kThemeColorKeys)
        theme.colors[std::string(key)] = "#1A2B3C";
    // The same theme in two forms: the text of a theme file here, and below the bare JSON of the
    // theme.
    write(folder / "theme_file", must(pelvaro::store::theme_file_text(theme)), "theme");
    write(folder / "theme_file", pelvaro::base::json::write_compact(pelvaro::store::write_json(theme)), "command");

    // A run with its nested parts filled in, so that their readers are reached. The second sample
    // sets just t, cpu and ram_gb and leaves the other fields at their defaults. Numbers such as
    // 120.25 are exact in binary while 8.3 is not, so both sorts pass through the number writer.
    pelvaro::bench::Benchmark run{
        .id = "5f0c3a5e-2b7d-4e1a-9c3f-0a1b2c3d4e5f",
        .name = "Abend",
        .created_at = "2024-05-01T20:15:00+02:00",
        .game = "Spiel",
        .profile_id = "p1",
        .profile_name = "Wettkampf",
        .source = "rtss",
        .duration = 60.5,
        .stats = {.frames = 7260,
                  .avg_fps = 120.25,
                  .low1 = 80.5,
                  .low01 = 61,
                  .min_fps = 50,
                  .max_fps = 250.125,
                  .frametime_avg = 8.3,
                  .frametime_p99 = 12.4,
                  .longest = 20},
        .samples = {{.t = 0,
                     .cpu = 35.5,
                     .ram_gb = 11.25,
                     .gpu = 97,
                     .cpu_temp = 61.5,
                     .gpu_temp = 70,
                     .core = 88,
                     .vram_gb = 6.5},
                    {.t = 1, .cpu = 40, .ram_gb = 11.3}},
        .conditions = pelvaro::bench::Conditions{.os = "Windows 11",
                                                 .cpu = "CPU",
                                                 .gpu = "GPU",
                                                 .driver = "552.22",
                                                 .power_plan = "Höchstleistung",
                                                 .measures = {"Spielmodus"},
                                                 .background = {"Discord 2.1 %"},
                                                 .app_version = "0.12.0"},
        .notes = "Notiz",
        .apps = {{.app = "Spiel",
                  .exe = "spiel.exe",
                  .program_class = "game",
                  .note = "",
                  .cpu_avg = 55.5,
                  .cpu_max = 80,
                  .memory_avg = 4000000000,
                  .memory_max = 5000000000,
                  .processes = 1}},
        .findings = {{.tone = "warn", .title = "Hintergrund", .text = "Discord lief mit."}},
    };
    write(folder / "benchmark", pelvaro::bench::write_benchmark(run), "run");
    // The opposite case: a run with nothing but an id, the other fields at their defaults.
    write(folder / "benchmark", pelvaro::bench::write_benchmark(pelvaro::bench::Benchmark{.id = "a"}), "analysis");

    using pelvaro::base::json::Value;
    // One value each of a string, an object and null, so the three shapes stand in one request
    // line.
    auto request =
        pelvaro::system::request_line({{"power.plan", Value("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c")},
                                       {"svc.search", Value::object({{"startType", 4}, {"state", "stopped"}})},
                                       {"gpu.hags", Value(nullptr)}});
    // A text between two absent entries, so both forms of an entry occur in the response.
    auto response = pelvaro::system::response_line({std::nullopt, "Zugriff verweigert", std::nullopt});
    write(folder / "admin_protocol", request, "request");
    write(folder / "admin_protocol", response, "response");
    write(folder / "json", request, "request");
    // the line reader takes the limit from the first two bytes
    write(folder / "admin_line", std::string("\xff\x0f") + request + "\n", "request");
    write(folder / "admin_line", std::string("\x10\x00") + response + "\nrest", "short-limit");
}

// Builds the input that rtss_fuzz.cpp takes apart: bytes 0 to 3 the process id, 4 to 7 the last
// position, and the shared memory from byte 8. Offsets into that memory therefore get 8 added
// here.
Bytes rtss() {
    // 8 bytes of fuzzer input (pid 4242, last position 1020), then a memory with two entries
    constexpr std::uint64_t first = 8 + kRtssHeaderSize;
    // The vector starts zeroed, so fields not set below read as 0. Its length ends exactly with
    // the second entry; a higher entry count needs a longer buffer.
    Bytes bytes(first + 2 * kRtssEntryMinSize);
    // Must equal the process id in the second entry, or the search finds nothing and the ring is
    // not read.
    put(bytes, 0, std::uint32_t{4242});
    // Lies above the ring position 5 set below, so the frames since then run over the end of the
    // ring to its start.
    put(bytes, 4, std::uint32_t{1020});
    put(bytes, 8 + kRtssSignatureAt, kRtssSignature);
    // The lowest version the constants name, with the smallest entry size below: the seed sits at
    // the lower edge of the format.
    put(bytes, 8 + kRtssVersionAt, kRtssMinVersion);
    put(bytes, 8 + kRtssEntrySizeAt, static_cast<std::uint32_t>(kRtssEntryMinSize));
    // Counted from the start of the shared memory, so the 8 leading bytes are left out here,
    // unlike in first.
    put(bytes, 8 + kRtssFirstEntryAt, static_cast<std::uint32_t>(kRtssHeaderSize));
    put(bytes, 8 + kRtssEntryCountAt, std::uint32_t{2});
    // Another process id in the first entry makes the search step on by the entry size before it
    // meets 4242.
    put(bytes, first, std::uint32_t{11});
    auto entry = first + kRtssEntryMinSize;
    put(bytes, entry + kRtssPidAt, std::uint32_t{4242});
    // Gives the slots different values, 16000, 16001 and so on, so that none is zero and the slots
    // can be told apart.
    for (std::uint32_t i = 0; i < kRtssRingLength; ++i)
        put(bytes, entry + kRtssRingAt + 4 * i, std::uint32_t{16000 + i});
    // The current position, to be read together with the last position 1020 at the front of the
    // input.
    put(bytes, entry + kRtssRingPositionAt, std::uint32_t{5});
    return bytes;
}

// Lays out a header followed directly by the entries. The sizes and the count written into the
// header must agree with the allocation and with the stride of the loop, which use the same
// constants.
Bytes afterburner() {
    struct Entry {
        std::uint32_t source;
        float value;
    };
    // The CPU temperature source occurs twice with another source between, so the parser has to go
    // past the first match and deal with a duplicate.
    const Entry entries[] = {{kMahmCpuTemperatureSource, 4.9f}, {1, 60}, {kMahmCpuTemperatureSource, 55.46f}};
    Bytes bytes(kMahmHeaderMinSize + std::size(entries) * kMahmEntryMinSize);
    put(bytes, kMahmSignatureAt, kMahmSignature);
    // The header's size is also where the entries begin, so the loop below starts from the same
    // constant.
    put(bytes, kMahmHeaderSizeAt, static_cast<std::uint32_t>(kMahmHeaderMinSize));
    put(bytes, kMahmEntryCountAt, static_cast<std::uint32_t>(std::size(entries)));
    put(bytes, kMahmEntrySizeAt, static_cast<std::uint32_t>(kMahmEntryMinSize));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        // For i = 2 this puts 55.46 at two entry sizes behind the header, plus the field's offset.
        // The value is a float and takes four bytes.
        put(bytes, kMahmHeaderMinSize + i * kMahmEntryMinSize + kMahmValueAt, entries[i].value);
        put(bytes, kMahmHeaderMinSize + i * kMahmEntryMinSize + kMahmSourceIdAt, entries[i].source);
    }
    return bytes;
}

// Same plan as afterburner, but the header holds the offset of the first reading, and the readings
// are found by label.
Bytes hwinfo() {
    struct Reading {
        std::string_view label;
        // A double, so put writes eight bytes for it, where the Afterburner value takes four.
        double value;
    };
    // Two labels name the CPU and one the GPU. As the three share the temperature type, only the
    // label tells them apart.
    const Reading readings[] = {{"GPU Temperature", 70}, {"CPU Package", 61.23}, {"CPU Die (average)", 45}};
    Bytes bytes(kHwinfoHeaderMinSize + std::size(readings) * kHwinfoReadingMinSize);
    put(bytes, kHwinfoSignatureAt, kHwinfoSignature);
    put(bytes, kHwinfoFirstReadingAt, static_cast<std::uint32_t>(kHwinfoHeaderMinSize));
    put(bytes, kHwinfoReadingSizeAt, static_cast<std::uint32_t>(kHwinfoReadingMinSize));
    put(bytes, kHwinfoReadingCountAt, static_cast<std::uint32_t>(std::size(readings)));
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        auto at = kHwinfoHeaderMinSize + i * kHwinfoReadingMinSize;
        put(bytes, at + kHwinfoTypeAt, kHwinfoTemperatureType);
        // Copies the label without a terminator; the zeroed buffer supplies the NUL behind it. The
        // label must be shorter than its field, which nothing here checks.
        std::memcpy(bytes.data() + at + kHwinfoLabelAt, readings[i].label.data(), readings[i].label.size());
        put(bytes, at + kHwinfoValueAt, readings[i].value);
    }
    return bytes;
}

// The hand-over files and the manifest, the first byte picking the reader.
void updates(const std::filesystem::path& folder) {
    using namespace pelvaro::update;
    // The hash is 64 times the letter a: the right length and alphabet for a SHA-256 in hex, but
    // not the hash of a real setup.
    Job job{.from = "0.12.0",
            .to = "0.13.0",
            .token = "0f8fad5b-d9cb-469f-a165-70867728950e",
            .app_pid = 4242,
            .install_dir = "/opt/Pelvaro",
            .exe = "Pelvaro.exe",
            .setup = "/data/updates/setups/Pelvaro_0.13.0_Setup.exe",
            .setup_sha256 = std::string(64, 'a'),
            .database = "/data/pelvaro.db",
            .database_backup = "/data/backups/vor-update.db",
            .database_for_target = std::nullopt,
            .work_dir = "/data/updates"};
    // The leading character 0 hands the rest to the job reader; the outcome further down has 1 in
    // its place.
    write(folder / "hand_over", "0" + must(job_to_text(job)), "job");
    // Set after the first job was written, so one seed lacks the optional database and the other
    // has it.
    job.database_for_target = "/data/backups/schema-1.db";
    write(folder / "hand_over", "0" + must(job_to_text(job)), "job-with-database");
    // A failed outcome whose message holds umlauts, so text beyond ASCII is in the seed.
    Outcome outcome{.ok = false,
                    .from = "0.12.0",
                    .to = "0.13.0",
                    .at = "2026-12-20T14:05:33+01:00",
                    .message = "Der Installer wurde nach der Prüfung verändert. Es wurde nichts geändert."};
    write(folder / "hand_over", "1" + must(outcome_to_text(outcome)), "outcome");

    namespace test = pelvaro::test;
    auto release = test::valid_release("0.13.0");
    // Filled and empty lists side by side, so both forms of a list are in the manifest.
    release.notes = {.summary = "Schneller",
                     .features = {"Overlay"},
                     .changes = {},
                     .fixes = {"Absturz beim Start"},
                     .known_issues = {}};
    // The versions are not in order and cover a plain release, other channels, and a pre-release
    // with build metadata. By semantic versioning 1.0.0-rc.1+b7 ranks below 1.0.0.
    auto manifest = test::manifest_of({release, test::valid_release("1.0.0"), test::valid_release("0.4.0", "beta"),
                                       test::valid_release("1.0.0-rc.1+b7", "preview")});
    write(folder / "update_manifest", "0" + test::manifest_text(manifest), "manifest");
    // The same manifest once more, this time through the program's own JSON writer instead of the
    // fixture's text.
    write(folder / "update_manifest", "0" + must(write_json_text(write_json(manifest), -1)), "cached");
    // The signer derives its keys from a fixed seed, so the public key and the signature written
    // here match those of the fuzz target, which makes its own signer.
    pelvaro::fuzz::ManifestSigner signer;
    write(folder / "update_manifest", "1" + signer.public_key_text(), "key");
    // The signature covers exactly the bytes of kSignedManifest. The newline follows the Base64
    // text and is not part of what was signed.
    write(folder / "update_manifest", "1" + signer.sign(pelvaro::fuzz::kSignedManifest) + "\n", "signature");
}

void zips(const std::filesystem::path& folder) {
    using pelvaro::test::zip_bytes;
    // The program stands behind a text file, so the reader has to pass over an entry to find it.
    write(folder / "zip_installer",
          zip_bytes({{.name = "liesmich.txt", .content = "Hallo"}, {.name = "hwi_812.exe", .content = "MZ\x90 setup"}}),
          "stored");
    // A compressed entry in a subfolder with its extension in capitals, three departures from the
    // plain case above.
    write(folder / "zip_installer", zip_bytes({{.name = "hwi/HWiNFO64.EXE", .content = "MZ setup", .zstd = true}}),
          "zstd");
    // On purpose not consistent: the content has 9 bytes while the archive states 2, which leads
    // to the check of the unpacked length.
    write(folder / "zip_installer", zip_bytes({{.name = "hwi.exe", .content = "MZ longer", .stated_size = 2}}),
          "longer-than-stated");
}

// A backup as the program writes it, on pages of 512 bytes so that it fits the fuzzers' input
// length.
void backups(const std::filesystem::path& folder) {
    // Lies inside the output folder, so it has to be gone before the fuzzer reads that folder as
    // its seeds.
    auto scratch = folder / "backup_check.tmp";
    std::filesystem::create_directories(scratch);
    auto db = must(pelvaro::store::open_database(scratch / "pelvaro.db"));
    if (!pelvaro::engine::seed_default_profiles(*db))
        std::exit(1);
    // The program's own backup routine makes the file, so the seed follows its format; the steps
    // below change the page size and keep the content.
    must(pelvaro::store::backup_database(*db, scratch / "backup.db"));
    {
        // The inner scope closes this connection before the file is read below, so that the
        // changes are complete on disk.
        auto copy = must(pelvaro::store::sqlite::Connection::open(scratch / "backup.db",
                                                                  pelvaro::store::sqlite::kOpenReadWriteCreate));
        if (!copy.exec("PRAGMA page_size=512; VACUUM;"))
            std::exit(1);
    }
    std::ifstream in(scratch / "backup.db", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // 16384 bytes are 32 pages of 512 bytes. Exactly that much still passes; one page more ends
    // the run, since a cut file would no longer be a whole database.
    if (bytes.size() > 16384) { // run-fuzzers' -max_len would cut it
        std::fprintf(stderr, "make_seeds: the backup has grown to %zu bytes\n", bytes.size());
        std::exit(1);
    }
    write(folder / "backup_check", bytes, "backup");
    std::filesystem::remove_all(scratch);
}

// Session items as the writer stores their values: byte 0 the ref (the catalogue's measures, then
// the target's other refs), byte 1 zero for no NULL column.
void session_items(const std::filesystem::path& folder) {
    using pelvaro::base::json::Value;
    using pelvaro::system::MeasureKind;
    auto catalogue = pelvaro::system::measure_catalogue();
    // Builds one input in the layout session_items_fuzz.cpp takes apart: ref, NULL switches,
    // original, a NUL, applied.
    auto item = [&](std::size_t ref, const Value& original, const Value& applied, std::string_view name) {
        // The braces make a string of two characters; with parentheses ref would be taken as a
        // repeat count. The ref must fit into one byte.
        std::string text{static_cast<char>(ref), '\0'};
        // The NUL between the two texts is where the target cuts them apart. The one in byte 1
        // does not disturb this, as the target looks from byte 2 on.
        text += pelvaro::base::json::write_compact(original) + '\0' + pelvaro::base::json::write_compact(applied);
        write(folder / "session_items", text, name);
    };
    // Looks the index up by kind, so the seeds stay right when the catalogue is reordered. A kind
    // without a measure ends the run.
    auto first_of = [&](MeasureKind kind) {
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].kind == kind)
                return i;
        std::exit(1);
    };
    item(first_of(MeasureKind::registry), Value::array({1}), Value::array({0}), "registry");
    item(first_of(MeasureKind::power_plan), "381b4222-f694-41f0-9685-ff5bb260df2e",
         "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "power-plan");
    item(first_of(MeasureKind::power_setting), Value::object({{"value", 100}}), Value::object({{"value", 0}}),
         "power-setting");
    item(first_of(MeasureKind::service), Value::object({{"startType", 2}, {"state", "running"}}),
         Value::object({{"startType", 4}, {"state", "stopped"}}), "service");
    item(first_of(MeasureKind::mouse), Value::array({6, 10, 1}), Value::array({0, 0, 0}), "mouse");
    item(first_of(MeasureKind::nvidia), 0, 1, "nvidia");
    // The target appends its other refs to the catalogue's. With 40 measures, index 40 would be
    // the autostart entry of Steam and index 42 the program step of discord.exe. The offsets 0 and
    // 2 must follow the order of that list.
    item(catalogue.size(), "02", "03", "autostart");
    item(catalogue.size() + 2, pelvaro::system::write_json(pelvaro::system::Launch{"C:\\Discord\\Discord.exe", {}}),
         "stopped", "program");
}

void app_records(const std::filesystem::path& folder, const pelvaro::engine::Profile& profile) {
    // One place without the optional second part and one with it.
    pelvaro::engine::ProgramPlaces places{
        {"discord.exe", {"C:\\Users\\ich\\AppData\\Local\\Discord\\Discord.exe", std::nullopt}},
        {"spotify.exe", {"C:\\Program Files\\WindowsApps\\Spotify.exe", "SpotifyAB.SpotifyMusic!Spotify"}}};
    write(folder / "program_places", pelvaro::base::json::write_compact(pelvaro::base::json::write_json(places)),
          "places");

    // The overlay has a negative x and is maximized, while main leaves that field at its default.
    pelvaro::app::WindowStates states{
        {"main", {.x = 120, .y = 80, .width = 1280, .height = 800}},
        {"overlay", {.x = -1900, .y = 0, .width = 300, .height = 200, .maximized = true}}};
    write(folder / "window_state", pelvaro::app::write_window_states(states), "states");

    pelvaro::app::InstanceMessage message{.arguments = {"/opt/Pelvaro/Pelvaro", "--updated", "0f8fad5b"},
                                          .working_dir = "/home/ich"};
    write(folder / "instance_message", pelvaro::app::encode_instance_message(message), "message");

    // switches: 1 from a window, 2 with an Origin, 8 the arguments alone, 16 a bytes body
    using pelvaro::base::json::Value;
    // Builds an input for the switch 8: the switch byte, the command's index as one byte, then the
    // arguments as JSON. Looking the index up by name keeps the seeds right when the command table
    // is reordered.
    auto arguments = [](std::string_view command, const Value& value) {
        auto index = pelvaro::app::find_command(command);
        // A command that was renamed or removed stops the run here instead of giving a seed for
        // another command.
        if (!index)
            std::exit(1);
        return std::string{'\x08', static_cast<char>(*index)} + pelvaro::base::json::write_compact(value);
    };
    // Switch 3 is 1 + 2, from a window and with an Origin. The lines are method, address, origin,
    // page and content type, then the body. A method starting with a hex digit, such as DELETE,
    // could not follow the escape directly, as its letters would be read as part of it.
    write(folder / "ipc_request",
          "\x03POST\nipc://localhost/save_profile\npelvaro://localhost\npelvaro://localhost/index.html#main\n"
          "application/json\n" +
              pelvaro::base::json::write_compact(
                  Value::object({{"profile", pelvaro::engine::write_json(profile)}, {"consent", true}})),
          "call");
    // Switch 1 alone goes with the empty third line, where the Origin would stand. The address
    // holds a percent-encoded command, plugin:event|listen, and a query.
    write(folder / "ipc_request",
          "\x01OPTIONS\nipc://localhost/plugin%3Aevent%7Clisten?x=1\n\npelvaro://localhost/\ntext/plain\n",
          "preflight");
    // The sv suffix is needed: the body holds a NUL, and a plain literal turned into a view would
    // end there and lose the last byte.
    write(folder / "ipc_request",
          "\x03POST\nipc://localhost/import_benchmark\npelvaro://localhost\npelvaro://localhost/\n"
          "application/octet-stream; charset=binary\nPVB1\x00\x01"sv,
          "bytes");
    // The id is that of a real default profile, but the fingerprint is a placeholder: computed
    // ones have 24 characters.
    write(folder / "ipc_request",
          arguments("activate_profile", Value::object({{"id", profile.id},
                                                       {"fingerprint", "abc"},
                                                       {"selected", Value::array({"svc.search"})},
                                                       {"trigger", "manual"}})),
          "activate");
    write(folder / "ipc_request",
          arguments("save_settings",
                    Value::object({{"value", pelvaro::store::write_json(pelvaro::store::default_settings())}})),
          "settings");
    write(folder / "ipc_request",
          arguments("bench_start",
                    Value::object(
                        {{"exe", "game.exe"}, {"game", "Spiel"}, {"source", "etw"}, {"seconds", 60}, {"delay", 5}})),
          "bench");
}

} // namespace

// Returns 2 for a wrong call, while a seed that cannot be made ends the program with 1.
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::filesystem::path folder = argv[1];
    write(folder / "rtss", rtss());
    write(folder / "afterburner", afterburner());
    write(folder / "hwinfo", hwinfo());
    // Has to come before app_records, which needs the profile; the other steps do not depend on
    // each other.
    auto profile = profiles(folder);
    records(folder);
    updates(folder);
    zips(folder);
    backups(folder);
    session_items(folder);
    app_records(folder, profile);
    return 0;
}
