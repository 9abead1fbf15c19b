/*
 * Finds the German text for a failure code in one of three fixed tables: HRESULT values, NT status
 * values and errno numbers. The tables are built at compile time and searched from the front for
 * an exact match, and a code without a row gives nullopt, so the caller has to supply its own
 * wording. The returned views point at string literals and stay valid for the whole run.
 */
#include "pelvaro/platform/system_messages.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace pelvaro::platform {
namespace {

// Codes are unsigned because failure values have the top bit set. The system table holds the full
// HRESULT, in which 0x8007 precedes a Win32 error number: error 5 is listed as 0x80070005, and a
// bare 5 finds nothing. Texts in both tables of this row type end in "\r\n", so a caller that puts
// one inside a sentence has to cut that off.
struct MessageRow {
    std::uint32_t code;
    std::string_view text;
};

// Linux has no message table of Windows codes; these are the codes the program can meet.
constexpr std::array kSystemMessages{
    MessageRow{0x80070002u, "Das System kann die angegebene Datei nicht finden.\r\n"},
    MessageRow{0x80070003u, "Das System kann den angegebenen Pfad nicht finden.\r\n"},
    MessageRow{0x80070005u, "Zugriff verweigert\r\n"},
    MessageRow{0x80070006u, "Das Handle ist ungültig.\r\n"},
    MessageRow{0x8007000Du, "Die Daten sind unzulässig.\r\n"},
    MessageRow{0x8007000Eu, "Nicht genügend Speicher verfügbar, um diesen Vorgang abzuschließen.\r\n"},
    MessageRow{0x8007001Fu, "Ein an das System angeschlossenes Gerät funktioniert nicht.\r\n"},
    MessageRow{0x80070020u,
               "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird.\r\n"},
    MessageRow{0x80070057u, "Falscher Parameter.\r\n"},
    MessageRow{0x8007006Du, "Die Pipe wurde beendet.\r\n"},
    MessageRow{0x8007007Eu, "Das angegebene Modul wurde nicht gefunden.\r\n"},
    MessageRow{0x800700E7u, "Alle Pipeinstanzen sind ausgelastet.\r\n"},
    MessageRow{0x800700E8u, "Die Pipe wird geschlossen.\r\n"},
    MessageRow{0x80070422u,
               "Der angegebene Dienst kann nicht gestartet werden. Er ist deaktiviert oder nicht mit aktivierten "
               "Geräten verbunden.\r\n"},
    MessageRow{0x8007041Du, "Der Dienst antwortete nicht rechtzeitig auf die Start- oder Steuerungsanforderung.\r\n"},
    MessageRow{0x80070420u, "Eine Instanz des Dienstes wird bereits ausgeführt.\r\n"},
    MessageRow{0x80070424u, "Der angegebene Dienst ist kein installierter Dienst.\r\n"},
    MessageRow{0x80070426u, "Der Dienst wurde nicht gestartet.\r\n"},
    MessageRow{0x800704C7u, "Der Vorgang wurde vom Benutzer abgebrochen.\r\n"},
    MessageRow{0x8007054Fu, "Interner Fehler.\r\n"},
    MessageRow{0x800705B4u, "Dieser Vorgang hat das Zeitlimit überschritten.\r\n"},
    MessageRow{0x8007065Eu, "Der Datentyp wird nicht unterstützt.\r\n"},
    MessageRow{0x80004005u, "Unbekannter Fehler\r\n"},
};

// NT status values have a table of their own, so a status passed to system_message isn't found
// there. The first text opens with a title line in braces, which is returned as part of the
// message.
constexpr std::array kNtMessages{
    MessageRow{0xC0000022u,
               "{Zugriff verweigert}\r\nEin Prozess hat Zugriff auf ein Objekt angefordert, ihm wurden aber keine "
               "Zugriffsrechte gewährt.\r\n"},
    MessageRow{0xC0000034u, "Objektname nicht gefunden.\r\n"},
};

// The key is a plain int, as errno is, and the rows use the platform's own constants instead of
// fixed numbers. Unlike the rows above, these texts have no line break at the end. Several codes
// share a text, such as EPERM with EACCES or ENOSPC with EDQUOT, so a text can't be mapped back to
// its code.
struct ErrnoRow {
    int code;
    std::string_view text;
};

// The user reads these where Windows would give its own German text for the same failure.
constexpr std::array kErrnoMessages{
    ErrnoRow{EPERM, "Zugriff verweigert"},
    ErrnoRow{ENOENT, "Das System kann die angegebene Datei nicht finden."},
    ErrnoRow{ESRCH, "Der Prozess wurde nicht gefunden."},
    ErrnoRow{EINTR, "Der Vorgang wurde unterbrochen."},
    ErrnoRow{EIO, "Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden."},
    ErrnoRow{EBADF, "Das Handle ist ungültig."},
    ErrnoRow{EAGAIN, "Die Ressource ist vorübergehend nicht verfügbar."},
    ErrnoRow{ENOMEM, "Nicht genügend Speicher verfügbar, um diesen Befehl zu verarbeiten."},
    ErrnoRow{EACCES, "Zugriff verweigert"},
    ErrnoRow{EBUSY, "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
    ErrnoRow{EEXIST, "Die Datei ist vorhanden."},
    ErrnoRow{EXDEV, "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden."},
    ErrnoRow{ENOTDIR, "Der Verzeichnisname ist ungültig."},
    ErrnoRow{EISDIR, "Das ist ein Ordner und keine Datei."},
    ErrnoRow{EINVAL, "Falscher Parameter."},
    ErrnoRow{EMFILE, "Das System kann die Datei nicht öffnen."},
    ErrnoRow{ETXTBSY,
             "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
    ErrnoRow{EFBIG, "Die Datei ist zu groß."},
    ErrnoRow{ENOSPC, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
    ErrnoRow{EROFS, "Der Datenträger ist schreibgeschützt."},
    ErrnoRow{EPIPE, "Die Pipe wurde beendet."},
    ErrnoRow{ENAMETOOLONG, "Der Dateiname oder die Erweiterung ist zu lang."},
    ErrnoRow{ENOTEMPTY, "Das Verzeichnis ist nicht leer."},
    ErrnoRow{ELOOP, "Zu viele symbolische Links."},
    ErrnoRow{ECONNRESET, "Eine vorhandene Verbindung wurde vom Remotehost geschlossen."},
    ErrnoRow{ETIMEDOUT, "Dieser Vorgang hat das Zeitlimit überschritten."},
    ErrnoRow{ECONNREFUSED,
             "Es konnte keine Verbindung hergestellt werden, da der Zielcomputer die Verbindung verweigerte."},
    ErrnoRow{EDQUOT, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
};

// The row count is a template parameter because the two tables differ in length. The search
// compares only the code member; if a code were entered twice, the first row would win.
template <std::size_t N>
std::optional<std::string_view> find(const std::array<MessageRow, N>& table, std::uint32_t code) {
    auto row = std::ranges::find(table, code, &MessageRow::code);
    if (row == table.end())
        return std::nullopt;
    return row->text;
}

} // namespace

// Expects the HRESULT form: 0x80070002 gives the text for a missing file, while the plain Win32
// number 2 gives nullopt.
std::optional<std::string_view> system_message(std::uint32_t hresult) {
    return find(kSystemMessages, hresult);
}

// Takes the status as it is, for example 0xC0000034, not wrapped into an HRESULT.
std::optional<std::string_view> ntdll_message(std::uint32_t status) {
    return find(kNtMessages, status);
}

// Expects the positive errno value. 0 and negated codes such as -ENOENT match no row. The search
// is written out here because find() above accepts only tables of MessageRow.
std::optional<std::string_view> errno_message(int code) {
    auto row = std::ranges::find(kErrnoMessages, code, &ErrnoRow::code);
    if (row == kErrnoMessages.end())
        return std::nullopt;
    return row->text;
}

} // namespace pelvaro::platform
