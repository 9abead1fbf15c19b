// The stored JSON of session items from any bytes: byte 0 picks the item's ref (a measure of the
// catalogue, an autostart entry or a program step), byte 1 which columns are NULL, and the rest,
// cut at the first NUL, is the text of the columns original and applied as a damaged or foreign
// database may hold them. The item loads, shows UTF-8 texts, takes unreadable JSON as null, and
// stored again through the writer loads as the same item; a program step's place reads back the
// same, and the origin of a ref is reached at its original and never foreign at its applied value.

#include <memory>
#include <string>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/session_store.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/fuzz/fuzz_database.hpp"
#include "tests/fuzz/fuzz_files.hpp"

using namespace pelvaro;
using base::json::json_equal;
using base::json::Value;
using fuzz::require;

namespace {

struct Setup {
    std::unique_ptr<store::Database> db = fuzz::memory_database();
    std::string session;
    std::vector<std::string> refs;

    Setup() {
        // the power plans' names come from the machine
        auto machine = platform::sim::SimMachine::open(fuzz::scratch_folder() / "sim");
        require(machine.has_value(), "no machine");
        platform::use_machine(std::move(*machine));
        auto started = engine::start_session(*db, "p1", "Spiel", "manual");
        require(started.has_value(), "no session");
        session = *started;
        for (const auto& measure : system::measure_catalogue())
            refs.emplace_back(measure.id);
        refs.insert(refs.end(), {"autostart:hkcu_run:Steam", "autostart:startup_folder:Discord.lnk",
                                 "program:discord.exe|", "program:steam.exe|C:\\Steam", "wsl"});
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void store_raw(const Setup& s, std::string_view kind, std::string_view ref, const std::optional<std::string>& original,
               const std::optional<std::string>& applied) {
    auto lock = s.db->lock();
    auto stmt = lock->prepare("INSERT INTO session_items(session_id,kind,ref,title,original,applied,status,message) "
                              "VALUES(?1,?2,?3,'Titel',?4,?5,'applied','')");
    require(stmt.has_value(), "the insert does not prepare");
    require(stmt->bind(1, std::string_view(s.session)) && stmt->bind(2, kind) && stmt->bind(3, ref) &&
                stmt->bind(4, original) && stmt->bind(5, applied),
            "the row does not bind");
    require(stmt->run().has_value(), "the row is not stored");
}

std::vector<engine::SessionItem> load(Setup& s) {
    auto items = engine::load_session_items(*s.db, s.session);
    require(items.has_value(), "the items do not load");
    return std::move(*items);
}

// What the column's text must read as: its JSON, or null where there is none or it does not parse.
Value expected_value(const std::optional<std::string>& text) {
    if (!text)
        return nullptr;
    auto value = base::json::parse(*text);
    return value ? std::move(*value) : Value(nullptr);
}

void check_origin(const engine::SessionItem& item) {
    engine::OriginGroup at_original{.ref = item.ref, .items = {item}, .current = item.original, .read_error = {}};
    require(engine::origin_reached(at_original), "the origin is not reached at the original value");
    engine::OriginGroup at_applied{.ref = item.ref, .items = {item}, .current = item.applied, .read_error = {}};
    require(!engine::origin_is_foreign(at_applied), "the applied value counts as foreign");
    require(engine::origin_shown(at_applied), "an origin at the applied value is hidden");
    (void)engine::origin_shown(at_original);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    auto& s = setup();
    const std::string& ref = s.refs[data[0] % s.refs.size()];
    const std::string_view kind = ref.starts_with("program:") || ref == "wsl" ? "program" : "measure";
    auto rest = fuzz::as_text(data + 2, size - 2);
    auto cut = rest.find('\0');
    std::optional<std::string> original(rest.substr(0, cut));
    std::optional<std::string> applied(cut == rest.npos ? "" : rest.substr(cut + 1));
    if (data[1] & 1)
        original.reset();
    if (data[1] & 2)
        applied.reset();

    {
        auto lock = s.db->lock();
        require(lock->exec("DELETE FROM session_items").has_value(), "the items are not cleared");
    }
    store_raw(s, kind, ref, original, applied);
    auto items = load(s);
    require(items.size() == 1, "another number of items");
    const auto item = items.front();
    require(json_equal(item.original, expected_value(original)), "the original reads as another value");
    require(json_equal(item.applied, expected_value(applied)), "the applied value reads as another");
    require(base::is_valid_utf8(item.before) && base::is_valid_utf8(item.after), "a shown value is not UTF-8");
    require(base::is_valid_utf8(base::json::write_compact(engine::write_json(item))), "the item's JSON is not UTF-8");
    check_origin(item);

    // What the program's own writer stores of the values read loads as the same item.
    auto added = engine::add_session_item(*s.db, s.session, item.kind, item.ref, item.title, item.original,
                                          item.applied, item.status, item.message);
    require(added.has_value(), "the item cannot be stored again");
    auto again = load(s);
    require(again.size() == 2, "the stored item is missing");
    const auto& copy = again.back();
    require(json_equal(copy.original, item.original) && json_equal(copy.applied, item.applied),
            "a stored value loads as another");
    require(copy.before == item.before && copy.after == item.after, "a stored item shows other values");

    if (kind == "program") {
        system::Launch launch;
        if (system::read_json(item.original, launch)) {
            system::Launch read_back;
            require(system::read_json(system::write_json(launch), read_back).has_value(),
                    "a written place does not read back");
            require(read_back == launch, "a written place reads back as another");
        }
    }
    return 0;
}
