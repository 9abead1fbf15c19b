/*
 * Turns a system snapshot into the JSON object the overlay displays. publish_overlay_data collects
 * the benchmark status and the active profile's name, has overlay_payload build the object, stores
 * it in the App and sends the same values as an event. overlay_payload works from its arguments
 * alone and touches no shared state. The small helpers map missing readings to null, so the set of
 * keys stays the same from tick to tick.
 */
#include "app/windows/overlay_feed.hpp"

#include <cmath>

#include "app/ipc/events.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A reading that is not finite cannot be shown; JSON has no NaN anyway.
Value reading(double value) {
    return std::isfinite(value) ? Value(value) : Value(nullptr);
}

template <class T> Value reading(const std::optional<T>& value) {
    if (!value)
        return Value(nullptr);
    // Only floating types can hold NaN or infinity, so whole numbers skip the finite check and are
    // not turned into double first.
    if constexpr (std::is_floating_point_v<T>)
        return reading(static_cast<double>(*value));
    else
        return Value(*value);
}

Value gibibytes(const std::optional<std::uint64_t>& bytes) {
    // 12884901888 bytes give 12.0.
    return bytes ? Value(static_cast<double>(*bytes) / kGiB) : Value(nullptr);
}

} // namespace

Value overlay_payload(const system::Snapshot& snapshot, const std::optional<system::FrameRateReading>& fps,
                      const Value& bench, const std::optional<std::string>& profile) {
    // The readings come from the first GPU of the list. Without one the pointer is null, and
    // of_gpu answers null before it would use the pointer.
    const system::GpuInfo* gpu = snapshot.gpus.empty() ? nullptr : &snapshot.gpus.front();
    auto of_gpu = [&](auto member) { return gpu ? reading(gpu->*member) : Value(nullptr); };

    Value top(nullptr);
    // An empty list leaves the whole value null instead of an object with null fields.
    if (!snapshot.top.empty())
        top = Value{{"app", snapshot.top.front().app}, {"cpu", reading(snapshot.top.front().cpu)}};

    // Written in ascending byte order of the keys, as every object the program assembles by hand.
    Value payload = Value::object();
    payload["background"] = reading(snapshot.background_cpu);
    payload["bench"] = bench;
    payload["core"] = reading(snapshot.cpu.busiest_core);
    payload["cpu"] = reading(snapshot.cpu.usage);
    payload["cpuTemp"] = reading(snapshot.cpu.temperature);
    payload["fps"] = fps ? reading(fps->fps) : Value(nullptr);
    payload["frametime"] = fps ? reading(fps->frame_time_ms) : Value(nullptr);
    payload["gpu"] = of_gpu(&system::GpuInfo::usage);
    payload["gpuClock"] = of_gpu(&system::GpuInfo::clock_mhz);
    payload["gpuPower"] = of_gpu(&system::GpuInfo::power_watts);
    payload["gpuTemp"] = of_gpu(&system::GpuInfo::temperature);
    payload["profile"] = profile ? Value(*profile) : Value(nullptr);
    // The memory figures are plain numbers in the snapshot, not optionals, so they have no null
    // case.
    payload["ram"] = static_cast<double>(snapshot.memory_used) / kGiB;
    payload["ramTotal"] = static_cast<double>(snapshot.memory_total) / kGiB;
    payload["top"] = std::move(top);
    payload["vram"] = gpu ? gibibytes(gpu->memory_used) : Value(nullptr);
    payload["vramTotal"] = gpu ? gibibytes(gpu->memory_total) : Value(nullptr);
    return payload;
}

void publish_overlay_data(AppHandle& handle, App& app, const system::Snapshot& snapshot,
                          const std::optional<system::FrameRateReading>& fps) {
    // The status is converted while the lock is held, so its fields belong together. The lambda
    // returns a new value, and nothing refers to the guarded run afterwards.
    const Value bench =
        app.bench_run.with([](const BenchRun& run) { return run ? write_json(run->status) : Value(nullptr); });
    std::optional<std::string> profile;
    // A failed read counts as no active profile, so the readings still go out, with "profile"
    // null.
    if (auto active = engine::active_session(*app.db); active && *active)
        profile = (*active)->profile_name;

    auto payload = overlay_payload(snapshot, fps, bench, profile);
    // Stored before it is sent, so that whoever asks for the payload on receiving the event finds
    // this tick's or a later one.
    app.overlay_payload.set(payload);
    send_overlay_data(handle, payload);
}

} // namespace pelvaro::app
