// ".window-state.json" from any bytes, read from the file as at start: only geometries with a size
// are kept, the states are written as a text that reads to the same states, and a window restored
// from any of them is never below its minimum size and comes back at its old place only when that
// place's centre lies on a monitor.

#include <array>
#include <filesystem>

#include "app/shell/gtk/window_state.hpp"
#include "tests/fuzz/fuzz_files.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

constexpr std::array<app::Rect, 2> kMonitors{{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}}};
constexpr app::WindowSize kConfigured{1280, 800};
constexpr app::WindowSize kMinimum{960, 640};

bool on_a_monitor(std::int64_t x, std::int64_t y) {
    for (const auto& m : kMonitors)
        if (x >= m.x && y >= m.y && x < std::int64_t{m.x} + m.width && y < std::int64_t{m.y} + m.height)
            return true;
    return false;
}

void check_restore(const app::WindowGeometry& saved) {
    app::WindowStateOptions options;
    auto plan = app::plan_restore(saved, options, kConfigured, kMinimum, kMonitors);
    require(plan.size.width >= kMinimum.width && plan.size.height >= kMinimum.height, "a window below its minimum");
    require(plan.size.width >= saved.width && plan.size.height >= saved.height, "the saved size was not kept");
    if (plan.position) {
        require(plan.position->first == saved.x && plan.position->second == saved.y, "another place than saved");
        require(on_a_monitor(std::int64_t{saved.x} + plan.size.width / 2, std::int64_t{saved.y} + plan.size.height / 2),
                "a window placed off every monitor");
    }
    require(plan.maximized == saved.maximized && plan.fullscreen == saved.fullscreen, "the saved state was not kept");

    options.size = options.position = options.maximized = options.fullscreen = false;
    auto configured = app::plan_restore(saved, options, kConfigured, kMinimum, kMonitors);
    require(configured == app::RestorePlan{.size = kConfigured}, "a state kept that the options leave out");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto file = fuzz::scratch_folder() / ".window-state.json";
    auto text = fuzz::as_text(data, size);
    fuzz::write_bytes(file, text);
    auto states = app::load_window_states(file);
    require(states == app::parse_window_states(text), "the file reads otherwise than its text");

    for (const auto& [label, geometry] : states) {
        require(base::is_valid_utf8(label), "a label that is not UTF-8");
        require(geometry.width > 0 && geometry.height > 0, "a geometry without a size was kept");
        check_restore(geometry);
    }

    auto written = app::write_window_states(states);
    auto again = app::parse_window_states(written);
    require(again == states, "written states read back as others");
    require(app::write_window_states(again) == written, "writing again changes the text");
    return 0;
}
