// The settings page in Debian's chromium against pelvaro-test-host: an own theme edited with its
// live preview, saved, exported, deleted and imported again through answered file dialogs; a
// backup made and restored with no profile active and refused while one is.
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { goTo, loaded, startSession, until } from "./harness.mjs";

let session, folder, control, page, errors, seen;

const command = (name, args) => session.command(name, args);
const shot = (name) => session.shot(page, name);
const toast = (text) => page.getByRole("status").getByText(text, { exact: true });
const section = (name) =>
  page
    .getByRole("navigation", { name: "Einstellungsbereiche" })
    .getByRole("button", { name, exact: true })
    .click();
const rootColor = (name) =>
  page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
const confirmWith = async (title, yes) => {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.getByRole("button", { name: yes, exact: true }).click();
  await dialog.waitFor({ state: "detached" });
};

before(async () => {
  session = await startSession({ name: "settings-general" });
  ({ folder, control } = session);
  ({ page, seen } = await session.openPage("index.html"));
  errors = seen.errors;
  await loaded(page);
  await goTo(page, "Einstellungen");
});

after(async () => {
  await session?.close();
});

describe("the design section", () => {
  it("edits a theme with a live preview, saves, exports, deletes and imports it again", async () => {
    await section("Design");
    await page.getByRole("button", { name: "Eigenes Design erstellen" }).click();
    await page.getByRole("textbox", { name: "Name" }).fill("E2E Grün");
    await page.getByRole("textbox", { name: "Akzentfarbe als HEX" }).fill("22aa55");
    await until("the preview shows the new accent", async () => (await rootColor("--c-accent")) === "#22aa55");
    // Another setting saved meanwhile leaves the preview in place.
    const changes = () => seen.events.filter((e) => e === "settings-changed").length;
    const changesBefore = changes();
    await page.getByRole("switch", { name: "Animationen reduzieren" }).click();
    await until("reduceMotion is stored", async () => (await command("get_settings")).reduceMotion);
    await until("the page has heard of it", () => changes() > changesBefore);
    await page.waitForTimeout(100);
    assert.equal(await rootColor("--c-accent"), "#22aa55");
    // An unfinished colour keeps the last preview and blocks saving.
    await page.getByRole("textbox", { name: "Karten als HEX" }).fill("#12");
    assert.equal(await rootColor("--c-card"), "#2b1b54");
    const save = page.getByRole("button", { name: "Speichern" });
    assert.equal(await save.isDisabled(), true);
    await page.getByRole("textbox", { name: "Karten als HEX" }).fill("#f5f1ff");
    await page.getByText(/^Schwer lesbar: Text auf Karten, Sekundärer Text auf Karten\./).waitFor();
    await shot("theme-editor");
    await page.getByRole("textbox", { name: "Karten als HEX" }).fill("#2b1b54");
    await save.click();
    await toast("Design gespeichert.").waitFor();

    const stored = (await command("list_themes")).find((t) => t.name === "E2E Grün");
    assert.ok(stored);
    assert.equal(stored.colors.accent, "#22aa55");
    // The page chooses the stored theme after it has said so.
    await until("the new theme is chosen", async () => (await command("get_settings")).theme === stored.id);
    await page.getByRole("button", { name: "E2E Grün", exact: true, pressed: true }).waitFor();
    await shot("themes");

    const file = path.join(folder, "gruen.json");
    await control("dialog", { kind: "chosen", path: file });
    await page.getByRole("button", { name: "E2E Grün exportieren" }).click();
    // The file appears before its last byte is written: wait for the whole of it.
    await until("the theme file is written", () => {
      try {
        return JSON.parse(readFileSync(file, "utf8")).name === "E2E Grün";
      } catch {
        return false;
      }
    });

    await page.getByRole("button", { name: "E2E Grün löschen" }).click();
    await confirmWith("„E2E Grün“ löschen?", "Löschen");
    await toast("Design gelöscht.").waitFor();
    await until("the standard theme is chosen again", async () => {
      return (await command("get_settings")).theme === "dark-violet";
    });
    await page.getByRole("button", { name: "E2E Grün löschen" }).waitFor({ state: "detached" });

    await control("dialog", { kind: "chosen", path: file });
    await page.getByRole("button", { name: "Importieren" }).click();
    await toast("„E2E Grün“ importiert.").waitFor();
    const imported = (await command("list_themes")).find((t) => t.name === "E2E Grün");
    assert.deepEqual(imported?.colors, stored.colors);
    // Imported, not chosen.
    assert.equal((await command("get_settings")).theme, "dark-violet");
    await page.getByRole("button", { name: "E2E Grün", exact: true, pressed: false }).waitFor();
    assert.deepEqual(errors, []);
  });
});

describe("the backups", () => {
  it("restores a backup with no profile active and refuses while one is", async () => {
    await section("Allgemein");
    await page.getByText("Noch keine Backups auf diesem PC.").waitFor();
    await page.getByRole("button", { name: "Backup erstellen" }).click();
    await toast("Backup erstellt.").waitFor();
    const list = page.getByRole("list", { name: "Backups" });
    await list.getByRole("listitem").first().waitFor();
    assert.equal((await command("list_backups")).length, 1);
    await shot("backups");

    // A change made after the backup is undone by restoring it.
    const before = await command("get_settings");
    await command("save_settings", { value: { ...before, benchmarkSeconds: 120 } });
    await list.getByRole("button", { name: "Wiederherstellen" }).first().click();
    await confirmWith("Backup wiederherstellen?", "Wiederherstellen");
    await until("the backup's settings are back", async () => {
      return (await command("get_settings")).benchmarkSeconds === before.benchmarkSeconds;
    });
    // The safety copy made before restoring shows in the list.
    await until("the safety copy is listed", async () => (await list.getByRole("listitem").count()) === 2);

    // With a profile active nothing is replaced.
    const profile = (await command("list_profiles"))[0];
    const plan = await command("plan_profile", { id: profile.id });
    await command("activate_profile", {
      id: profile.id,
      fingerprint: plan.fingerprint,
      selected: plan.items.filter((i) => i.selected && i.state === "change").map((i) => i.key),
      trigger: "manual",
    });
    await command("save_settings", {
      value: { ...(await command("get_settings")), benchmarkSeconds: 150 },
    });
    await list.getByRole("button", { name: "Wiederherstellen" }).last().click();
    await confirmWith("Backup wiederherstellen?", "Wiederherstellen");
    await toast(
      "Bitte zuerst das aktive Profil deaktivieren. Sonst ginge die Sicherung der Originalwerte verloren.",
    ).waitFor();
    assert.equal((await command("get_settings")).benchmarkSeconds, 150);
    assert.equal((await command("list_backups")).length, 2);
    await command("deactivate_profile");
    // The refused restore is the one failed request.
    assert.deepEqual(
      errors.filter((e) => !e.endsWith("(http://ipc.localhost/restore_backup)")),
      [],
    );
  });
});
