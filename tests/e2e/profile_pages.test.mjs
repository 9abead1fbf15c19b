// The profiles page in Debian's chromium against pelvaro-test-host: a profile made in the editor
// with its consent, saved, exported to a share file and imported again as a copy; the file
// dialogs are answered through the host's test routes.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { goTo, loaded, startSession } from "./harness.mjs";

let session, folder, control, page, errors;

const invoke = (command, args) => session.invoke(page, command, args);
const shot = (name) => session.shot(page, name);

const card = (name) => page.getByRole("group", { name, exact: true });
const toast = (text) =>
  page.getByRole("status").getByText(text, { exact: true });

before(async () => {
  session = await startSession({ name: "profile-pages" });
  ({ folder, control } = session);
  let seen;
  ({ page, seen } = await session.openPage("index.html"));
  errors = seen.errors;
  await loaded(page);
  await goTo(page, "Profile");
});

after(async () => {
  await session?.close();
});

describe("the profiles page", () => {
  it("creates a profile with consent in the editor, exports it and imports it again as a copy", async () => {
    const seeded = await invoke("list_profiles");
    assert.equal(await page.getByTestId("profile-card").count(), seeded.length);
    await shot("cards");

    // The editor: a name, a game from an EXE file, automatic activation with consent, a measure.
    await page.getByRole("button", { name: "Neues Profil" }).first().click();
    await page.getByRole("heading", { name: "Neues Profil" }).waitFor();
    await page.getByRole("textbox", { name: "Name" }).fill("E2E Turnier");
    await page
      .getByRole("textbox", { name: "Beschreibung" })
      .fill("Aus dem Browsertest.");
    const games = page
      .locator("section")
      .filter({ has: page.getByRole("heading", { name: "Spiele" }) });
    await games.getByRole("button", { name: "Hinzufügen" }).click();
    await control("dialog", {
      kind: "chosen",
      path: path.join(folder, "Turnier.exe"),
    });
    await page.getByRole("button", { name: "EXE-Datei wählen" }).click();
    await page.getByRole("textbox", { name: "Anzeigename" }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page
      .getByRole("combobox", { name: "Beim Spielstart" })
      .selectOption("auto");
    const measures = await invoke("list_measures");
    const first = measures.measures[0];
    await page.getByRole("switch", { name: first.title, exact: true }).click();
    await page.getByRole("checkbox", { name: /Ich erlaube Pelvaro/ }).check();
    await shot("editor");

    // The program picker lists what the last tick saw; closing it adds nothing.
    await control("tick", {});
    const programs = page
      .locator("section")
      .filter({ has: page.getByRole("heading", { name: "Programme" }) });
    await programs.getByRole("button", { name: "Hinzufügen" }).click();
    const picker = page.getByRole("dialog", { name: "Programm hinzufügen" });
    await picker.getByRole("button", { name: "WSL hinzufügen" }).waitFor();
    await page.waitForTimeout(300);
    await shot("picker");
    await picker.getByRole("button", { name: "Schließen" }).click();
    await picker.waitFor({ state: "detached" });
    await page
      .getByRole("heading", { name: "Optimierungen" })
      .scrollIntoViewIfNeeded();
    await shot("editor-measures");
    await page.getByRole("button", { name: "Speichern" }).click();
    await toast("Profil gespeichert.").waitFor();
    await card("E2E Turnier").getByText("Startet automatisch").waitFor();

    const stored = (await invoke("list_profiles")).find(
      (p) => p.name === "E2E Turnier",
    );
    assert.ok(stored);
    assert.equal(stored.auto, "auto");
    assert.deepEqual(stored.games, [{ name: "Turnier", exe: "Turnier.exe" }]);
    assert.deepEqual(stored.measures, [{ id: first.id, enabled: true }]);
    assert.equal(
      stored.autoConsent,
      await invoke("profile_fingerprint", { profile: stored }),
    );

    // Export only the new profile; a cancelled file dialog keeps the dialog and its choices.
    await page.getByRole("button", { name: "Exportieren" }).click();
    const exporting = page.getByRole("dialog", { name: "Profile exportieren" });
    await exporting.getByRole("checkbox", { name: "Alle Profile" }).uncheck();
    await exporting.getByRole("checkbox", { name: "E2E Turnier" }).check();
    await control("dialog", { kind: "cancelled" });
    await exporting.getByRole("button", { name: "1 Profil speichern" }).click();
    await page.waitForTimeout(300);
    assert.ok(await exporting.isVisible());
    const file = path.join(folder, "turnier.pelvaro");
    await control("dialog", { kind: "chosen", path: file });
    await exporting.getByRole("button", { name: "1 Profil speichern" }).click();
    await exporting.waitFor({ state: "detached" });
    assert.ok(existsSync(file));
    assert.match(readFileSync(file, "utf8"), /E2E Turnier/);

    // Import the same file: unchanged, so it starts skipped; as a copy it lands beside it.
    await control("dialog", { kind: "chosen", path: file });
    await page.getByRole("button", { name: "Importieren" }).click();
    const importing = page.getByRole("dialog", { name: "Import prüfen" });
    await importing
      .getByText("Dieses Profil ist schon unverändert vorhanden.")
      .waitFor();
    const choice = importing.getByRole("combobox", {
      name: "Aktion für E2E Turnier",
    });
    assert.equal(await choice.inputValue(), "skip");
    assert.ok(
      await importing
        .getByRole("button", { name: "0 Profile importieren" })
        .isDisabled(),
    );
    await choice.selectOption("copy");
    await shot("import");
    await importing
      .getByRole("button", { name: "1 Profil importieren" })
      .click();
    await toast("1 Profil importiert.").waitFor();
    await importing.waitFor({ state: "detached" });
    const after = await invoke("list_profiles");
    assert.equal(after.length, seeded.length + 2);
    const copy = after.at(-1);
    assert.notEqual(copy.id, stored.id);
    assert.match(copy.name, /^E2E Turnier \(Import/);
    await card(copy.name).waitFor();
    assert.equal(
      await page.getByTestId("profile-card").count(),
      seeded.length + 2,
    );
    await shot("after-import");

    const asked = (await control("state")).dialogs;
    assert.ok(asked, JSON.stringify(asked));
    assert.deepEqual(errors, []);
  });
});
