#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/system/monitor/gpu_info.hpp"
#include "pelvaro/platform/files.hpp"

namespace pelvaro::system {

using base::Result;

// NVAPI's setting record in its version 1 layout. Only the version, the setting id, the predefined
// flag and the first word of the current value are ours to fill or read; the rest stays zero.
struct DrsSetting {
    std::uint32_t version = 0;
    std::uint16_t name[2048] = {}; // UTF-16
    std::uint32_t setting_id = 0;
    std::uint32_t type = 0;     // 0: a 32-bit value
    std::uint32_t location = 0; // 0: the profile itself
    std::uint32_t is_current_predefined = 0;
    std::uint32_t is_predefined_valid = 0;
    std::uint8_t predefined_value[4100] = {}; // a 32-bit value, a binary blob or a text
    std::uint32_t current_value = 0;          // the 32-bit member of the current value's union
    std::uint8_t current_value_rest[4096] = {};
};

static_assert(offsetof(DrsSetting, name) == 4);
static_assert(offsetof(DrsSetting, setting_id) == 4100);
static_assert(offsetof(DrsSetting, type) == 4104);
static_assert(offsetof(DrsSetting, location) == 4108);
static_assert(offsetof(DrsSetting, is_current_predefined) == 4112);
static_assert(offsetof(DrsSetting, is_predefined_valid) == 4116);
static_assert(offsetof(DrsSetting, predefined_value) == 4120);
static_assert(offsetof(DrsSetting, current_value) == 8220);
static_assert(sizeof(DrsSetting) == 12320);

// The record's size with version number 1 in the upper half.
inline constexpr std::uint32_t kDrsSettingVersion = sizeof(DrsSetting) | (1u << 16);
static_assert(kDrsSettingVersion == 0x13020);

// The power-management mode (PREFERRED_PSTATE) of the driver's global profile.
inline constexpr std::uint32_t kPreferredPstateId = 0x1057EB71;

using NvapiQueryInterface = void* (*)(unsigned int id);

// One open driver-settings session, for a single read or write.
struct NvapiSession {
    std::shared_ptr<platform::DriverLibrary> library; // keeps the entry valid
    NvapiQueryInterface query_interface = nullptr;
    void* session = nullptr;
    void* base_profile = nullptr;
};

// Loads nvapi64.dll from the system folder only, then starts the driver and opens its settings.
Result<NvapiSession> open_nvapi_session();
// Destroys the settings session; failures are ignored. Safe to call twice.
void close_nvapi_session(NvapiSession& session);
Result<void> check_nvapi_status(int status, std::string_view step);
// Zeroed but for the version word; on the heap, it is 12 KB.
std::unique_ptr<DrsSetting> new_drs_setting();

// None: the driver's default is in force.
Result<std::optional<std::uint32_t>> read_nvidia_power_mode();
// None restores the driver's default. Takes effect only through the save at its end.
Result<void> write_nvidia_power_mode(std::optional<std::uint32_t> value);

// The display adapters Windows has installed, from the registry, without live values. Never fails.
std::vector<GpuInfo> list_display_adapters();

} // namespace pelvaro::system
