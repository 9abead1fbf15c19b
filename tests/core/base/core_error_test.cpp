/*
 * Checks the German text that format_core_error gives each kind of error, and how system codes are
 * turned into errors. The tables pair an error with its whole text, and the last test looks at
 * kind, source text and code conversion.
 */
#include "core/base/core_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelvaro::base {
namespace {

TEST(CoreError, TextOfEachKind) {
    struct Case {
        CoreError error;
        const char* text;
    };
    const Case cases[] = {
        {message_error("Unbekannte Position."), "Unbekannte Position."},
        {message_error(""), ""},
        {SqliteError{5, "database is locked"}, "Datenbankfehler: database is locked"},
        {IoError{2, "No such file or directory (os error 2)"}, "Dateifehler: No such file or directory (os error 2)"},
        {JsonError("missing field `name`"), "Daten sind nicht lesbar: missing field `name`"},
        {JsonError("expected value", 3, 7), "Daten sind nicht lesbar: expected value at line 3 column 7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_core_error(c.error), c.text);
}

TEST(CoreError, WindowsTexts) {
    struct Case {
        CoreError error;
        const char* text;
    };
    // A Win32 code becomes an HRESULT in the 0x8007 range, so 2 is shown as 0x80070002. For the NT
    // case the bit 0x10000000 marks 0xD0000034 as status 0xC0000034. Texts that are empty or blank
    // after trimming count as absent.
    const Case cases[] = {
        // the system text ends in a line break, which is cut
        {win32_error(2), "Windows meldet: Das System kann die angegebene Datei nicht finden. (0x80070002)"},
        {win32_error(5), "Windows meldet: Zugriff verweigert (0x80070005)"},
        // no system text: the code alone
        {WindowsError{0x80071234u, std::nullopt}, "Windows meldet: 0x80071234"},
        {WindowsError{5, std::nullopt}, "Windows meldet: 0x00000005"},
        // the NT bit selects the NT status table
        {WindowsError{0xD0000034u, std::nullopt}, "Windows meldet: Objektname nicht gefunden. (0xD0000034)"},
        // an error-information object wins over the table; restricted first, then plain
        {WindowsError{0x80070002u, WindowsErrorInfo{"Eingeschränkt \r\n", "Allgemein"}},
         "Windows meldet: Eingeschränkt (0x80070002)"},
        {WindowsError{0x80070002u, WindowsErrorInfo{"", "Allgemein"}}, "Windows meldet: Allgemein (0x80070002)"},
        {WindowsError{0x80070002u, WindowsErrorInfo{"", " \t"}}, "Windows meldet: 0x80070002"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_core_error(c.error), c.text);
}

TEST(CoreError, KindAndSource) {
    EXPECT_EQ(message_error("x").kind(), CoreErrorKind::message);
    EXPECT_FALSE(core_error_source(message_error("x")).has_value());
    CoreError io = io_error_from_errno(ENOENT);
    EXPECT_EQ(io.kind(), CoreErrorKind::io);
    EXPECT_EQ(core_error_source(io), "Das System kann die angegebene Datei nicht finden. (os error 2)");
    // 1223 is 0x4C7, and set into 0x80070000 it gives 0x800704C7.
    EXPECT_EQ(hresult_from_win32(1223), 0x800704C7u);
    // A value that is an HRESULT already must pass through unchanged and not be wrapped a second
    // time.
    EXPECT_EQ(hresult_from_win32(0x80004005u), 0x80004005u);
}

} // namespace
} // namespace pelvaro::base
