#include "core/system/os_errors.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace pelvaro::system
