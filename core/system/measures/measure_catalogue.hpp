#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/json.hpp"
#include "core/system/measures/registry_entry.hpp"

namespace pelvaro::system {

enum class MeasureKind { registry, gpu_preference, power_plan, power_setting, service, mouse, nvidia };

enum class Risk { low, medium, high };
std::string_view risk_name(Risk risk);

struct GpuPreferencePart {
    std::string_view part;
    std::string_view target;
    std::string_view absent;
};

struct PowerSetting {
    std::uint32_t target = 0;
    std::string_view subgroup;
    std::string_view setting;
    std::string_view unit; // appended to the number when shown; empty: shown by label
};

// One of the 18 measures. Only the payload of its kind is filled.
struct MeasureDef {
    MeasureKind kind;
    std::span<const RegistryEntry> registry;
    GpuPreferencePart gpu_preference;
    PowerSetting power;
    std::string_view service;

    std::string_view id;
    std::string_view title;
    std::string_view category;
    std::string_view description;
    std::string_view effect;
    std::span<const std::string_view> depends;
    std::string_view optimized_label;
    std::string_view other_label;
    bool admin = false;
    bool reboot = false;
    Risk risk = Risk::low;
};

// In catalogue order: the order in which measures are listed, planned and applied.
std::span<const MeasureDef> measure_catalogue();

// Exactly this id, case-sensitive; autostart ids are never in the catalogue.
const MeasureDef* find_measure(std::string_view id);

} // namespace pelvaro::system
