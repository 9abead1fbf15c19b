/*
 * Checks how the file pickers turn a dialog's answer into a result. The fake shell hands back a
 * prepared DialogChoice and logs the call, so no real dialog opens. Opening gives a path or
 * nothing, while saving also writes the text and can therefore fail.
 */
#include "app/files/file_dialogs.hpp"

#include <gtest/gtest.h>

#include "tests/app/support/fake_shell.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::app {
namespace {

using test::CallLog;
using test::error_text;
using test::FakeShell;

TEST(PickOpenFile, GivesOnlyALocalChoice) {
    FakeShell shell;
    shell.dialogs.answer = DialogChoice::chosen("/home/u/Design.vokttheme");
    EXPECT_EQ(pick_open_file(shell.handle, "Pelvaro-Design", "vokttheme"), "/home/u/Design.vokttheme");
    EXPECT_EQ(shell.log, (CallLog{"dialogs.open Pelvaro-Design vokttheme"}));

    shell.dialogs.answer = DialogChoice::cancelled();
    EXPECT_EQ(pick_open_file(shell.handle, "Pelvaro-Design", "vokttheme"), std::nullopt);
    // When opening, a choice that isn't local counts like a cancel and its message is dropped;
    // pick_save_file returns that message as an error.
    shell.dialogs.answer = DialogChoice::not_local("Keine lokale Datei: sftp://host/x");
    EXPECT_EQ(pick_open_file(shell.handle, "Pelvaro-Design", "vokttheme"), std::nullopt);
}

TEST(PickSaveFile, CancelledWritesNothing) {
    test::TempDir dir;
    FakeShell shell;
    shell.dialogs.answer = DialogChoice::cancelled();

    // Here false is a successful result that means nothing was saved; a failure would be an error
    // instead.
    EXPECT_EQ(pick_save_file(shell.handle, "Pelvaro-Protokoll.txt", "Text", "txt", "Zeile\r\n"), false);
    EXPECT_EQ(shell.log, (CallLog{"dialogs.save Text txt Pelvaro-Protokoll.txt"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PickSaveFile, WritesTheBytesOverWhatWasThere) {
    test::TempDir dir;
    // The old content is longer than the three new bytes, so a write that didn't truncate would
    // leave some x behind them.
    test::write_file(dir / "Profil.pelvaro", std::string(100, 'x'));
    FakeShell shell;
    shell.dialogs.answer = DialogChoice::chosen(dir / "Profil.pelvaro");

    EXPECT_EQ(pick_save_file(shell.handle, "Profil.pelvaro", "Pelvaro-Profil", "pelvaro", "{}\n"), true);
    EXPECT_EQ(test::read_file(dir / "Profil.pelvaro"), "{}\n");
}

TEST(PickSaveFile, FailsForNoLocalFileAndAnUnwritableTarget) {
    test::TempDir dir;
    FakeShell shell;
    shell.dialogs.answer = DialogChoice::not_local("Die Auswahl ist keine lokale Datei.");
    EXPECT_EQ(error_text(pick_save_file(shell.handle, "a.txt", "Text", "txt", "x")),
              "Die Auswahl ist keine lokale Datei.");

    // The parent folder doesn't exist, so this error comes from writing, not from the dialog.
    shell.dialogs.answer = DialogChoice::chosen(dir / "missing" / "a.txt");
    EXPECT_EQ(error_text(pick_save_file(shell.handle, "a.txt", "Text", "txt", "x")),
              "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
}

} // namespace
} // namespace pelvaro::app
