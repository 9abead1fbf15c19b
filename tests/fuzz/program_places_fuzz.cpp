// The learned program places from any bytes stored under "places": reading never fails on the text
// (what does not read is an empty map), and a map that was read, stored as the program stores it,
// reads back the same and is stored again as the same text.

#include "core/engine/engine.hpp"
#include "core/store/settings.hpp"
#include "tests/fuzz/fuzz_database.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

engine::ProgramPlaces stored_places(store::Database& db, std::string_view text) {
    require(store::set_setting(db, "places", text).has_value(), "the setting is not stored");
    auto places = engine::load_program_places(db);
    require(places.has_value(), "the stored text fails the start");
    return std::move(*places);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto db = fuzz::memory_database();
    auto text = fuzz::as_text(data, size);
    auto places = stored_places(*db, text);
    if (places.empty())
        return 0;
    require(base::json::parse(text).has_value(), "places were read from a text that is no JSON");

    auto written = base::json::write_compact(base::json::write_json(places));
    auto again = stored_places(*db, written);
    require(again == places, "stored places read back as others");
    require(base::json::write_compact(base::json::write_json(again)) == written, "storing again changes the text");
    return 0;
}
