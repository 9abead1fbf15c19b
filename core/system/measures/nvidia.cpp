/*
 * Reads and writes the power mode in the NVIDIA driver's base profile through NVAPI, and lists the
 * display adapters from the registry. NVAPI exports one query function that hands out the others
 * by id, so every call first resolves its function. Each read or write opens a session, loads the
 * settings, works on the base profile and closes the session again. An empty power mode means the
 * driver default. The adapter list uses no NVAPI and so also covers cards of other vendors.
 */
#include "core/system/measures/nvidia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/base/text.hpp"
#include "core/system/measures/registry_entry.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

// NVAPI statuses the program tells apart.
constexpr int kOk = 0;
// Told apart because the user can act on it: the message asks for admin rights instead of showing
// a code.
constexpr int kInsufficientRights = -137;
// Not a failure for the callers here, who take it to mean that the profile holds no value of its
// own.
constexpr int kSettingNotFound = -160;

// Interface ids of the functions, as NVIDIA publishes them.
namespace interface_id {
// Each id must be resolved with the function type that belongs to it; the cast in resolve cannot
// notice a mix-up.
constexpr unsigned int initialize = 0x0150E828;
constexpr unsigned int create_session = 0x0694D52E;
constexpr unsigned int load_settings = 0x375DBD6B;
constexpr unsigned int get_base_profile = 0xDA8466A0;
constexpr unsigned int get_setting = 0x73BF8338;
constexpr unsigned int set_setting = 0x577DD202;
constexpr unsigned int restore_default = 0x53F0381E;
constexpr unsigned int save_settings = 0xFCBC7E14;
constexpr unsigned int destroy_session = 0xDAD9CFF8;
} // namespace interface_id

using InitializeFn = int (*)();
using CreateSessionFn = int (*)(void** session);
using LoadSettingsFn = int (*)(void* session);
using GetBaseProfileFn = int (*)(void* session, void** profile);
using GetSettingFn = int (*)(void* session, void* profile, unsigned int setting_id, DrsSetting* setting);
using SetSettingFn = int (*)(void* session, void* profile, DrsSetting* setting);
using RestoreDefaultFn = int (*)(void* session, void* profile, unsigned int setting_id);
using SaveSettingsFn = int (*)(void* session);
using DestroySessionFn = int (*)(void* session);

// A null entry means the installed driver does not offer the function, which becomes an error
// before anything is called through it. The cast is unchecked, so Fn must match the id.
template <class Fn> Result<Fn> resolve(const NvapiSession& s, unsigned int id) {
    void* entry = s.query_interface(id);
    if (entry == nullptr)
        return base::fail(base::message_error("Der NVIDIA-Treiber kennt eine benötigte Funktion nicht."));
    return reinterpret_cast<Fn>(entry);
}

// The settings have to be loaded into the session before its base profile is asked for. The
// session must already exist; on failure it stays open and the caller closes it.
Result<void> load_base_profile(NvapiSession& s) {
    auto load = TRY(resolve<LoadSettingsFn>(s, interface_id::load_settings));
    TRY(check_nvapi_status(load(s.session), "Laden"));
    auto get_profile = TRY(resolve<GetBaseProfileFn>(s, interface_id::get_base_profile));
    return check_nvapi_status(get_profile(s.session, &s.base_profile), "Basisprofil");
}

// Runs f on a fresh session and closes it on every path.
template <class F> auto with_session(F&& f) -> decltype(f(std::declval<NvapiSession&>())) {
    // Leaving early here leaks no session, because open_nvapi_session closes its own when it fails
    // after creating one.
    auto session = TRY(open_nvapi_session());
    // The result is kept and not unwrapped, so an error from f still passes the close below.
    auto result = f(session);
    close_nvapi_session(session);
    return result;
}

// Gives the number the user or a program has set, or empty when the driver default applies. Other
// statuses become errors.
Result<std::optional<std::uint32_t>> read_power_mode(NvapiSession& s) {
    auto get = TRY(resolve<GetSettingFn>(s, interface_id::get_setting));
    auto setting = new_drs_setting();
    int status = get(s.session, s.base_profile, kPreferredPstateId, setting.get());
    if (status == kSettingNotFound)
        return std::optional<std::uint32_t>();
    TRY(check_nvapi_status(status, "Lesen"));
    // The driver also reports its own predefined value as a found setting. Returning it as a
    // number would later write it back as an explicit choice, so it counts as empty.
    if (setting->is_current_predefined != 0)
        return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(setting->current_value);
}

// A number is stored as an explicit setting, while empty removes it and so brings back the driver
// default. This mirrors read_power_mode, so what was read can be written back.
Result<void> write_power_mode(NvapiSession& s, std::optional<std::uint32_t> value) {
    if (value) {
        auto set = TRY(resolve<SetSettingFn>(s, interface_id::set_setting));
        auto setting = new_drs_setting();
        setting->setting_id = kPreferredPstateId;
        setting->current_value = *value;
        TRY(check_nvapi_status(set(s.session, s.base_profile, setting.get()), "Setzen"));
    } else {
        auto restore = TRY(resolve<RestoreDefaultFn>(s, interface_id::restore_default));
        int status = restore(s.session, s.base_profile, kPreferredPstateId);
        if (status != kSettingNotFound) // nothing was set: the default is already in force
            TRY(check_nvapi_status(status, "Zurücksetzen"));
    }
    // Both branches change only the loaded session; without saving, the change would be lost when
    // the session closes.
    auto save = TRY(resolve<SaveSettingsFn>(s, interface_id::save_settings));
    return check_nvapi_status(save(s.session), "Speichern");
}

constexpr std::string_view kAdapterClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// Pairs a piece of the hardware id with the name shown for it. The id must be in lower case, since
// vendor_of lowers only the text it searches.
struct Vendor {
    std::string_view id; // in the lower-cased device id
    std::string_view name;
};
constexpr Vendor kVendors[] = {{"ven_10de", "NVIDIA"}, {"ven_1002", "AMD"}, {"ven_8086", "Intel"}};

// A missing value and one that holds no text give the same empty result, so callers need only one
// test.
std::optional<std::string> read_text(const platform::RegKey& key, std::string_view name) {
    auto value = platform::machine().registry().query_value(key, name);
    if (!value)
        return std::nullopt;
    auto text = registry_text(*value);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// A device id such as "PCI\VEN_10DE&DEV_..." is lowered first and then contains "ven_10de", which
// gives NVIDIA. Empty for other vendors.
std::optional<std::string_view> vendor_of(std::string_view device_id) {
    auto lower = base::ascii_lower(device_id);
    for (const auto& vendor : kVendors)
        if (lower.find(vendor.id) != std::string::npos)
            return vendor.name;
    return std::nullopt;
}

} // namespace

// The step name appears only in the general message, for example "Laden" with its code.
Result<void> check_nvapi_status(int status, std::string_view step) {
    if (status == kOk)
        return {};
    if (status == kInsufficientRights)
        return base::fail(base::message_error("Der NVIDIA-Treiber verlangt für diese Änderung Adminrechte."));
    return base::fail(base::message_error(fmt::format("NVIDIA-Treiber: {} fehlgeschlagen (Code {}).", step, status)));
}

// The driver recognizes the layout of the structure by its version field, so a setting must not
// reach it without one.
std::unique_ptr<DrsSetting> new_drs_setting() {
    auto setting = std::make_unique<DrsSetting>();
    setting->version = kDrsSettingVersion;
    return setting;
}

// Returns a session with settings loaded and base profile set. The caller owns it and must pass it
// to close_nvapi_session.
Result<NvapiSession> open_nvapi_session() {
    auto library = platform::machine().files().load_system_library("nvapi64.dll");
    if (!library)
        return base::fail(base::message_error("Keine NVIDIA-Grafikkarte mit Treiber gefunden."));
    NvapiSession s;
    // Kept in the session because the function pointers point into this library and are valid only
    // while it is loaded.
    s.library = std::move(*library);
    s.query_interface = reinterpret_cast<NvapiQueryInterface>(s.library->symbol("nvapi_QueryInterface"));
    if (s.query_interface == nullptr)
        return base::fail(base::message_error("NVAPI ist nicht verfügbar."));

    // NVAPI has to be initialized before other functions are used. Up to here and until the
    // session is created, an early return leaves nothing to close.
    auto initialize = TRY(resolve<InitializeFn>(s, interface_id::initialize));
    TRY(check_nvapi_status(initialize(), "Start"));
    auto create = TRY(resolve<CreateSessionFn>(s, interface_id::create_session));
    TRY(check_nvapi_status(create(&s.session), "Sitzung"));

    // From now on a driver session exists, so this failure is handled by hand: a plain TRY would
    // return without closing it.
    if (auto loaded = load_base_profile(s); !loaded) {
        close_nvapi_session(s);
        return base::fail(std::move(loaded).error());
    }
    return s;
}

void close_nvapi_session(NvapiSession& session) {
    // Does nothing for a session that was never created or is already closed.
    if (session.session == nullptr || session.query_interface == nullptr)
        return;
    if (auto destroy = resolve<DestroySessionFn>(session, interface_id::destroy_session))
        (*destroy)(session.session); // a session the driver cannot destroy is its own loss
    // Cleared even if destroying failed, so a second close cannot hand the same pointer to the
    // driver again.
    session.session = nullptr;
    session.base_profile = nullptr;
}

Result<std::optional<std::uint32_t>> read_nvidia_power_mode() {
    return with_session([](NvapiSession& s) { return read_power_mode(s); });
}

Result<void> write_nvidia_power_mode(std::optional<std::uint32_t> value) {
    return with_session([&](NvapiSession& s) { return write_power_mode(s, value); });
}

// An unreadable class key gives an empty list, and an unreadable adapter is skipped without
// affecting the others.
std::vector<GpuInfo> list_display_adapters() {
    auto& registry = platform::machine().registry();
    std::vector<GpuInfo> adapters;
    auto class_key = registry.open_key(platform::Hive::local_machine, kAdapterClassKey, platform::KeyAccess::read);
    if (!class_key)
        return adapters;
    auto names = registry.subkey_names(*class_key);
    if (!names)
        return adapters;

    for (const auto& name : *names) {
        if (base::scalar_count(name) != 4) // adapters are "0000", "0001", ...; "Properties" and the like are not
            continue;
        auto key = registry.open_key(platform::Hive::local_machine, std::string(kAdapterClassKey) + "\\" + name,
                                     platform::KeyAccess::read);
        if (!key)
            continue;
        auto description = read_text(*key, "DriverDesc");
        auto device_id = read_text(*key, "MatchingDeviceId");
        // Name and device id are required, while the driver version read further down may be
        // missing and leaves that field empty.
        if (!description || !device_id)
            continue;
        auto vendor = vendor_of(*device_id);
        if (!vendor)
            continue;
        // two identical cards share one description; the first stands for both
        if (std::ranges::any_of(adapters, [&](const GpuInfo& known) { return known.name == *description; }))
            continue;

        GpuInfo gpu;
        gpu.name = std::move(*description);
        gpu.vendor = std::string(*vendor);
        gpu.driver = read_text(*key, "DriverVersion");
        // Filled in for every adapter listed, whatever its vendor.
        gpu.reason = fmt::format("Live-Werte für {}-Grafikkarten werden noch nicht unterstützt.", *vendor);
        adapters.push_back(std::move(gpu));
    }
    return adapters;
}

} // namespace pelvaro::system
