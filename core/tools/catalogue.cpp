/*
 * Builds the table of offered analysis programs afresh on each call, with web addresses assembled
 * from the given ToolSites and the rest fixed text. A row's source variant decides how its
 * installer is obtained: from a release, from a link on a vendor page, or through the user's
 * browser. The other fields feed the status rows, the search for installed parts and the check of
 * an installer's signature. Lookup by id goes through the same table, so an id without a row ends
 * in an error.
 */
#include "core/tools/catalogue.hpp"

#include <fmt/format.h>

namespace pelvaro::tools {

// The case of some texts matters: download_word and match_text are compared with lowered names and
// signer with an upper-cased one, each by a plain case-sensitive search. An entry written in the
// wrong case would never match.
std::vector<Tool> tool_catalogue(const ToolSites& sites) {
    // Used twice below, as the page searched for links and as the page shown to the user, so both
    // stay on the same host.
    std::string hwinfo_download = fmt::format("https://{}/download/", sites.hwinfo_web);
    return {
        Tool{
            .source = BrowserOnly{.download_word = "msiafterburner"},
            .id = "afterburner",
            .name = "MSI Afterburner + RivaTuner Statistics Server",
            .description = "Überwacht und konfiguriert die Grafikkarte und blendet Messwerte im Spiel ein.",
            .features = {"FPS und Frametime im Spiel", "Temperaturen und Auslastung", "Takt, Spannung und Lüfterkurve",
                         "Liefert Pelvaro CPU-Temperatur und Frametimes"},
            .publisher = "Micro-Star International (MSI)",
            .page = fmt::format("https://{}/Landing/afterburner/graphics-cards", sites.afterburner_web),
            .hint = "MSI erlaubt den Download nur im Browser. Nach dem Laden findet Pelvaro die Datei im "
                    "Download-Ordner und prüft die Signatur von MSI. RivaTuner Statistics Server ist im Installer "
                    "enthalten.",
            .parts = {{"MSI Afterburner", "msi afterburner", "MSIAfterburner.exe", {"MSI Afterburner"}},
                      {"RivaTuner Statistics Server",
                       "rivatuner statistics server",
                       "RTSS.exe",
                       {"RivaTuner Statistics Server"}}},
            .installer_prefix = "msiafterburner",
            .signer = "MICRO-STAR INTERNATIONAL",
        },
        Tool{
            .source = CodeHostRelease{.repo = "CXWorld/CapFrameX", .asset_suffix = "_installer.zip"},
            .id = "capframex",
            .name = "CapFrameX",
            .description = "Zeichnet Frametimes auf und vergleicht Messungen.",
            .features = {"Durchschnitts-FPS", "1 %- und 0,1 %-Lows", "Frametime- und FPS-Verläufe",
                         "Vergleich mehrerer Messungen"},
            .publisher = "CXWorld (Open Source)",
            .page = fmt::format("https://{}/CXWorld/CapFrameX/releases", sites.code_host_web),
            .hint = "Neuere Versionen brauchen die .NET Desktop Runtime von Microsoft. Fehlt sie, weist der "
                    "Installer darauf hin.",
            .parts = {{"CapFrameX", "capframex", "CapFrameX.exe", {"CapFrameX"}}},
            .installer_prefix = "capframex",
            .signer = std::nullopt,
        },
        Tool{
            .source = VendorPage{.page_url = hwinfo_download,
                                 .link_prefix = fmt::format("https://{}/files/hwi64_", sites.hwinfo_web),
                                 .link_suffix = ".exe"},
            .id = "hwinfo",
            .name = "HWiNFO64",
            .description = "Liest nahezu alle Sensoren des PCs aus.",
            .features = {"Temperaturen und Spannungen", "Takt und Lüfterdrehzahlen", "RAM-Informationen",
                         "Sensorprotokolle"},
            .publisher = "REALiX",
            .page = hwinfo_download,
            .hint = "Ist in HWiNFO „Shared Memory Support“ eingeschaltet, zeigt Pelvaro darüber die CPU-Temperatur "
                    "an.",
            .parts = {{"HWiNFO64", "hwinfo", "HWiNFO64.EXE", {"HWiNFO64"}}},
            .installer_prefix = "hwi",
            .signer = std::nullopt,
        },
    };
}

Result<Tool> find_tool(std::string_view id, const ToolSites& sites) {
    // The returned vector lives until the loop ends, and the row is moved out because the vector
    // is discarded anyway. The comparison is exact, so "HWINFO" does not find "hwinfo".
    for (auto& tool : tool_catalogue(sites))
        if (tool.id == id)
            return std::move(tool);
    return base::fail(base::message_error("Unbekanntes Analyseprogramm."));
}

} // namespace pelvaro::tools
