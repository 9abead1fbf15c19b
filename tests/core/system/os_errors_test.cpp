#include "core/system/os_errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace pelvaro::system {
namespace {

// Every Win32 code the platform layer produces reaches the user with its German text.
TEST(OsErrors, EveryProducedCodeHasItsText) {
    struct Case {
        std::uint32_t code;
        std::string_view text;
    };
    constexpr Case kCases[] = {
        {2, "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)"},
        {13, "Dateifehler: Die Daten sind unzulässig. (os error 13)"},
        {31, "Dateifehler: Ein an das System angeschlossenes Gerät funktioniert nicht. (os error 31)"},
        {232, "Dateifehler: Die Pipe wird geschlossen. (os error 232)"},
        {1359, "Dateifehler: Interner Fehler. (os error 1359)"},
        {1630, "Dateifehler: Der Datentyp wird nicht unterstützt. (os error 1630)"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(base::format_core_error(os_io_error(platform::OsError{c.code})), c.text) << c.code;
}

// The failures of this system's own calls read in German too, worded as Windows words them.
TEST(OsErrors, SystemCallFailuresReadInGerman) {
    EXPECT_EQ(base::format_core_error(base::io_error_from_errno(ENOENT)),
              "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
    EXPECT_EQ(base::format_core_error(base::io_error_from_errno(ENOSPC)),
              "Dateifehler: Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden. (os error 28)");
    EXPECT_EQ(base::format_core_error(base::io_error_from(std::make_error_code(std::errc::not_a_directory))),
              "Dateifehler: Der Verzeichnisname ist ungültig. (os error 20)");
}

} // namespace
} // namespace pelvaro::system
