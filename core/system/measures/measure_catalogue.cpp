/*
 * Holds a constant table of system tweaks with their German texts and hands it out whole or row by
 * row. Each row starts with base, which fills the common fields; a with_ function wrapped around
 * it adds the data its kind needs, so rows read from the inside out. Registry rows do not contain
 * their entries but point to the arrays declared before the table. Nothing here reads or changes
 * the system: the rows are plain descriptions for other code to act on.
 */
#include "core/system/measures/measure_catalogue.hpp"

#include <algorithm>

namespace pelvaro::system {
namespace {

using platform::Hive;
using V = RegistryValue;

// The arrays of registry entries live at namespace scope because the catalogue keeps only spans to
// them; a temporary would be gone while the table still pointed to it. Entries under current_user
// belong to rows without the admin flag.
constexpr RegistryEntry kGameMode[] = {
    {V::of(1), "Software\\Microsoft\\GameBar", "AutoGameModeEnabled", V::of(1), Hive::current_user}};
constexpr RegistryEntry kTransparency[] = {{V::of(1),
                                            "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                            "EnableTransparency", V::of(0), Hive::current_user}};
constexpr RegistryEntry kGameBar[] = {
    {V::of(1), "Software\\Microsoft\\GameBar", "UseNexusForGameBarEnabled", V::of(0), Hive::current_user}};
constexpr RegistryEntry kBackgroundRecording[] = {{V::of(0), "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
                                                   "HistoricalCaptureEnabled", V::of(0), Hive::current_user}};
// One measure may cover several values: both of these belong to "rec.gamedvr", and they lie under
// different keys.
constexpr RegistryEntry kGameDvr[] = {
    {V::of(1), "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR", "AppCaptureEnabled", V::of(0),
     Hive::current_user},
    {V::of(1), "System\\GameConfigStore", "GameDVR_Enabled", V::of(0), Hive::current_user},
};
// Has no first value, unlike the other arrays, which give a number there. It lies under
// local_machine, where writing normally takes administrator rights, so the row "gpu.hags" sets
// admin; the same goes for kDelivery and "net.delivery".
constexpr RegistryEntry kHags[] = {
    {std::nullopt, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", V::of(2), Hive::local_machine}};
constexpr RegistryEntry kDelivery[] = {{V::of(1), "SOFTWARE\\Policies\\Microsoft\\Windows\\DeliveryOptimization",
                                        "DODownloadMode", V::of(0), Hive::local_machine}};

// Refers to another row by its id as plain text, which the compiler does not check. If
// "rec.background" is renamed in the table, this has to change with it, or find_measure will
// return null for it.
constexpr std::string_view kGameDvrDepends[] = {"rec.background"};

// Fills what every row has, whatever its kind. Six texts in a row and then two flags share their
// types, so swapped arguments still compile: after the effect come the label for the optimized
// state, the label for the other one, then admin and reboot.
constexpr MeasureDef base(MeasureKind kind, std::string_view id, std::string_view title, std::string_view category,
                          std::string_view description, std::string_view effect, std::string_view optimized,
                          std::string_view other, bool admin, bool reboot, Risk risk) {
    // Value-initialised, so the parts belonging to other kinds keep their defaults until a with_
    // function sets them. Rows of the kinds power_plan, mouse and nvidia use base alone.
    MeasureDef m{};
    m.kind = kind;
    m.id = id;
    m.title = title;
    m.category = category;
    m.description = description;
    m.effect = effect;
    m.optimized_label = optimized;
    m.other_label = other;
    m.admin = admin;
    m.reboot = reboot;
    m.risk = risk;
    return m;
}

// Takes the row by value and returns the changed copy, as the other with_ functions do. That lets
// calls nest in a constant expression: "rec.gamedvr" goes through base, with_registry and
// with_depends in turn. Only the span is stored, not the entries.
constexpr MeasureDef with_registry(MeasureDef m, std::span<const RegistryEntry> entries) {
    m.registry = entries;
    return m;
}
// Belongs to rows of kind power_setting. In those the setting's leading number fits the label: 100
// goes with "100 %" and 0 with "Aus".
constexpr MeasureDef with_power(MeasureDef m, PowerSetting setting) {
    m.power = setting;
    return m;
}
// The name is the service's short internal name, such as "Spooler", not the title that Windows
// displays.
constexpr MeasureDef with_service(MeasureDef m, std::string_view name) {
    m.service = name;
    return m;
}
// The two states of such a part are texts, "1" and "0" for "gaming.windowed", and not numbers as
// in the registry entries.
constexpr MeasureDef with_gpu_preference(MeasureDef m, GpuPreferencePart part) {
    m.gpu_preference = part;
    return m;
}
// Expects ids of other rows, not titles, in an array that lives as long as the table.
constexpr MeasureDef with_depends(MeasureDef m, std::span<const std::string_view> depends) {
    m.depends = depends;
    return m;
}

using K = MeasureKind;
// Shared by "cpu.minstate" and "cpu.parking", which differ in the GUID that follows it.
constexpr std::string_view kCpu = "54533251-82be-4824-96c1-47b60b740d00";

// The size is fixed and must grow with each new row. Too small a number does not compile, but too
// large a one does, and leaves blank rows with an empty id at the end. Ids have to be unique,
// since find_measure stops at the first match. The kind given to base and the with_ function
// around it must fit together; nothing checks that. Of the 18 rows only "gpu.hags" asks for a
// restart.
constexpr std::array<MeasureDef, 18> kCatalogue{
    base(K::power_plan, "power.plan", "Energieplan Höchstleistung", "power",
         "Aktiviert den Windows-Energieplan „Höchstleistung“.",
         "Der Prozessor taktet schneller hoch. Verbrauch und Wärme im Leerlauf steigen.", "Höchstleistung",
         "Anderer Plan", false, false, Risk::low),
    with_power(base(K::power_setting, "power.usb", "Selektives USB-Energiesparen aus", "power",
                    "Verhindert, dass Windows USB-Geräte im aktiven Energieplan schlafen legt.",
                    "Hilft bei kurzen Aussetzern von Maus, Headset oder Interface. Auf die FPS wirkt es nicht.", "Aus",
                    "An", false, false, Risk::low),
               {0, "2a737441-1930-4402-8d77-b2bebba308a3", "48e6b7a6-50f5-4782-a5d4-53bb8f07e226", ""}),
    with_power(base(K::power_setting, "power.pcie", "PCI-Express-Energiesparen aus", "power",
                    "Schaltet das Energiesparen der PCIe-Verbindung im aktiven Energieplan ab.",
                    "Die Grafikkarte verlässt den Sparzustand schneller. Höherer Verbrauch im Leerlauf.", "Aus", "An",
                    false, false, Risk::low),
               {0, "501a4d13-42af-4429-9fd1-a8218c268e20", "ee12f906-d277-404b-b6da-e5fa1a576df5", ""}),
    with_power(base(K::power_setting, "cpu.minstate", "Prozessor-Mindestleistung 100 %", "cpu",
                    "Setzt den minimalen Leistungszustand des Prozessors im aktiven Energieplan auf 100 %.",
                    "Weniger Taktwechsel bei Last. Im Leerlauf steigen Verbrauch und Temperatur.", "100 %", "Niedriger",
                    false, false, Risk::medium),
               {100, kCpu, "893dee8e-2bef-41e0-89c6-b55d0929964c", " %"}),
    with_power(base(K::power_setting, "cpu.parking", "Kerne nicht parken", "cpu",
                    "Hält im aktiven Energieplan alle Prozessorkerne bereit.",
                    "Kann Ruckler beim Aufwecken geparkter Kerne vermeiden. Bei Ryzen 5000 ist der Effekt meist klein.",
                    "100 %", "Niedriger", false, false, Risk::medium),
               {100, kCpu, "0cc5b647-c1df-4637-891a-dec35c318583", " %"}),
    with_registry(base(K::registry, "win.gamemode", "Windows-Spielmodus", "gaming",
                       "Windows bevorzugt das laufende Spiel und hält Hintergrundaufgaben zurück.",
                       "Kann Bildraten gleichmäßiger machen. Bei einzelnen Spielen ist ein Vergleich per Benchmark "
                       "sinnvoll.",
                       "An", "Aus", false, false, Risk::low),
                  kGameMode),
    with_gpu_preference(base(K::gpu_preference, "gaming.windowed", "Optimierungen für Spiele im Fenstermodus", "gaming",
                             "Lässt ältere DirectX-Spiele im Fenster oder randlos das moderne Anzeigeverfahren nutzen.",
                             "Geringere Latenz im Fenstermodus. Wirkt erst nach einem Neustart des Spiels.", "An",
                             "Aus", false, false, Risk::low),
                        {"SwapEffectUpgradeEnable", "1", "0"}),
    base(K::mouse, "gaming.mouse", "Zeigerbeschleunigung aus", "gaming",
         "Schaltet „Zeigerbeschleunigung verbessern“ ab.",
         "Gleiche Handbewegung ergibt gleiche Zeigerbewegung. Spiele mit Raw Input sind nicht betroffen.", "Aus", "An",
         false, false, Risk::low),
    with_registry(base(K::registry, "win.transparency", "Transparenzeffekte aus", "windows",
                       "Schaltet durchscheinende Flächen in Taskleiste, Startmenü und Fenstern ab.",
                       "Entlastet die Grafikkarte geringfügig. Rein optische Änderung.", "Aus", "An", false, false,
                       Risk::low),
                  kTransparency),
    with_registry(base(K::registry, "overlay.gamebar", "Xbox Game Bar nicht per Controller öffnen", "overlays",
                       "Die Xbox-Taste am Controller öffnet die Game Bar nicht mehr.",
                       "Verhindert versehentliches Einblenden. Windows-Taste + G funktioniert weiterhin.", "Aus", "An",
                       false, false, Risk::low),
                  kGameBar),
    with_registry(base(K::registry, "rec.background", "Windows-Hintergrundaufnahme aus", "recording",
                       "Beendet das dauernde Mitschneiden der Xbox Game Bar („Aufzeichnen, was passiert ist“).",
                       "Spart Encoder-, Speicher- und Datenträgerlast. Medal, OBS und NVIDIA sind nicht betroffen.",
                       "Aus", "An", false, false, Risk::low),
                  kBackgroundRecording),
    with_depends(with_registry(base(K::registry, "rec.gamedvr", "Windows-Spielaufnahme ganz aus", "recording",
                                    "Schaltet die Aufnahmefunktion der Xbox Game Bar vollständig ab.",
                                    "Clips über die Game Bar sind dann nicht mehr möglich. Andere Aufnahmeprogramme "
                                    "sind nicht betroffen.",
                                    "Aus", "An", false, false, Risk::low),
                               kGameDvr),
                 kGameDvrDepends),
    with_registry(base(K::registry, "gpu.hags", "Hardwarebeschleunigte GPU-Planung", "gpu",
                       "Die Grafikkarte verwaltet ihren Speicher selbst statt über den Prozessor.",
                       "Kann Latenz senken und ist Voraussetzung für DLSS Frame Generation. Wirkt erst nach einem "
                       "Windows-Neustart.",
                       "An", "Aus", true, true, Risk::medium),
                  kHags),
    base(K::nvidia, "nvidia.power", "NVIDIA: maximale Leistung bevorzugen", "nvidia",
         "Setzt den globalen Energieverwaltungsmodus im NVIDIA-Treiber.",
         "Die Grafikkarte hält ihren Takt, auch bei geringer Last. Mehr Verbrauch und Wärme. Im GPU-Limit kein Gewinn.",
         "Maximale Leistung", "Standard", false, false, Risk::medium),
    with_service(base(K::service, "svc.search", "Windows-Suche pausieren", "disk",
                      "Hält den Suchindex-Dienst an, solange die Maßnahme aktiv ist.",
                      "Keine Indexierung während des Spielens. Die Suche im Startmenü findet solange weniger.",
                      "Angehalten", "Läuft", true, false, Risk::medium),
                 "WSearch"),
    with_service(base(K::service, "svc.sysmain", "SysMain pausieren", "ram",
                      "Hält den Dienst an, der häufig genutzte Programme vorab in den Arbeitsspeicher lädt.",
                      "Weniger Hintergrundzugriffe auf Festplatten. Mit SSD und viel RAM meist kein messbarer "
                      "Unterschied.",
                      "Angehalten", "Läuft", true, false, Risk::medium),
                 "SysMain"),
    with_service(base(K::service, "svc.spooler", "Druckerwarteschlange pausieren", "services",
                      "Hält den Druckdienst an, solange die Maßnahme aktiv ist.",
                      "Drucken ist solange nicht möglich. Der Gewinn ist sehr klein.", "Angehalten", "Läuft", true,
                      false, Risk::medium),
                 "Spooler"),
    with_registry(base(K::registry, "net.delivery", "Keine Update-Verteilung an andere PCs", "network",
                       "Windows lädt Updates nur noch direkt bei Microsoft und verteilt sie nicht an andere PCs.",
                       "Verhindert Upload-Last im Hintergrund. Windows zeigt danach an, dass eine Richtlinie gesetzt "
                       "ist.",
                       "Nur direkt", "Auch andere PCs", true, false, Risk::low),
                  kDelivery),
};

} // namespace

// Gives fixed lower-case names that do not depend on the German texts in the table.
std::string_view risk_name(Risk risk) {
    // Has no default branch, so compilers that warn about unhandled enumerators can point here
    // when Risk gains a level.
    switch (risk) {
    case Risk::low:
        return "low";
    case Risk::medium:
        return "medium";
    case Risk::high:
        return "high";
    }
    // Reached only by a number cast to Risk that matches none of the cases. Without it such a
    // value would run off the end of the function, which is undefined.
    return "low";
}

// A view of the constant table in the order written there; it stays valid for the whole run and
// must not be freed or changed.
std::span<const MeasureDef> measure_catalogue() {
    return kCatalogue;
}

// Compares ids exactly, case included: "rec.gamedvr" gives the address of its row, "Rec.GameDVR"
// gives null. Callers must test for null before using the result; the row itself stays owned by
// the table.
const MeasureDef* find_measure(std::string_view id) {
    // A linear search is enough for 18 rows, and the projection compares the id texts by content.
    auto it = std::ranges::find(kCatalogue, id, &MeasureDef::id);
    return it == kCatalogue.end() ? nullptr : &*it;
}

} // namespace pelvaro::system
