// The hotkey, overlay and update sections of the settings page in Debian's chromium against
// pelvaro-test-host: a hotkey captured with the program's hotkeys paused exactly while capturing,
// and a version installed from a local HTTPS server whose manifest the test signs with its own
// Ed25519 key, once cancelled mid-download and then handed to the supervisor.
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { eventSeen, goTo, loaded, startSession, until } from "./harness.mjs";
import { startHttpsServer } from "./https_server.mjs";

const { publicKey, privateKey } = generateKeyPairSync("ed25519");
// The program takes the raw 32 key bytes in Base64: the tail of the SPKI encoding.
const updateKey = publicKey
  .export({ format: "der", type: "spki" })
  .subarray(-32)
  .toString("base64");

const installerSize = 2 * 1024 * 1024;
const installer = Buffer.alloc(installerSize, "x");
const release = (version, summary, extra = {}) => ({
  version,
  channel: "stable",
  date: "2026-12-20",
  schema: 1,
  file: `releases/${version}/Pelvaro_${version}_Setup.exe`,
  size: installerSize,
  sha256: createHash("sha256").update(installer).digest("hex"),
  notes: { summary, features: [], changes: [], fixes: [], knownIssues: [], ...extra },
});
const manifest = JSON.stringify({
  format: 1,
  channel: "stable",
  sequence: 1,
  createdAt: "2026-12-20T10:00:00Z",
  releases: [
    release("0.13.0", "Schnellere Messungen.", { features: ["Neue Vergleichsansicht"] }),
    release("0.12.0", "Die laufende Version."),
    release("0.11.0", "Die Version davor.", { fixes: ["Overlay flackert nicht mehr"] }),
  ],
});

let session, control, server, page, seen;
// The answers pause_hotkeys got from the page, in order.
const pauses = [];
// Downloads of the installer so far; the first one trickles until it is cancelled.
let downloads = 0;

const shot = (name) => session.shot(page, name, { fullPage: true });
const toast = (text) => page.getByRole("status").getByText(text, { exact: true }).waitFor();
const section = (name) =>
  page
    .getByRole("navigation", { name: "Einstellungsbereiche" })
    .getByRole("button", { name, exact: true })
    .click();

function streamInstaller(response) {
  const first = ++downloads === 1;
  let sent = 0;
  let closed = false;
  response.on("close", () => {
    closed = true;
  });
  const next = () => {
    if (closed || sent >= installerSize) return response.end();
    // The first download sends a quarter at once and then crawls, so it is still running
    // when the test cancels it; later ones go through quickly.
    const size = first ? (sent === 0 ? installerSize / 4 : 4096) : 65536;
    const chunk = installer.subarray(sent, Math.min(installerSize, sent + size));
    sent += chunk.length;
    response.write(chunk);
    setTimeout(next, first ? 50 : 5);
  };
  next();
}

before(async () => {
  server = await startHttpsServer({
    "/manifests/stable.json": { body: manifest },
    "/manifests/stable.json.sig": {
      body: sign(null, Buffer.from(manifest), privateKey).toString("base64"),
    },
    "/releases/0.13.0/Pelvaro_0.13.0_Setup.exe": {
      headers: { "Content-Length": String(installerSize) },
      stream: streamInstaller,
    },
  });
  session = await startSession({
    name: "settings-overlay-updates",
    env: { PELVARO_TEST_UPDATE_KEY: updateKey },
  });
  ({ control } = session);
  ({ page, seen } = await session.openPage("index.html"));
  page.on("request", (request) => {
    if (request.url().endsWith("/pause_hotkeys")) pauses.push(JSON.parse(request.postData()).pause);
  });
  await loaded(page);
  await goTo(page, "Einstellungen");
});

after(async () => {
  await session?.close();
  await server?.close();
});

describe("the hotkey section", () => {
  const row = () =>
    page.locator("div.flex.items-center.gap-4").filter({ hasText: "Systemanalyse starten" });
  const capturing = () => row().getByText("Tasten drücken, Esc bricht ab");
  const pausedThen = async (expected) =>
    until(`pause_hotkeys ${JSON.stringify(expected)}`, () =>
      JSON.stringify(pauses) === JSON.stringify(expected) ? true : false,
    );

  it("pauses the program's hotkeys while capturing and resumes them on every way out", async () => {
    await section("Tastenkürzel");
    await row().getByRole("button", { name: "Ändern" }).click();
    await capturing().waitFor();
    await pausedThen([true]);
    await page.keyboard.press("Control");
    await row().getByText("Jetzt noch eine weitere Taste dazu.").waitFor();
    await shot("hotkeys-capturing");
    await page.keyboard.press("Escape");
    await capturing().waitFor({ state: "detached" });
    await pausedThen([true, false]);
    await eventSeen(seen, "hotkeys-applied");

    // The key labelled Z on a German keyboard sits where the code KeyY is.
    await row().getByRole("button", { name: "Ändern" }).click();
    await pausedThen([true, false, true]);
    await page.keyboard.press("Control+Alt+KeyY");
    await toast("Strg + Alt + Z gespeichert.");
    await pausedThen([true, false, true, false]);
    const stored = await session.command("get_settings");
    assert.equal(stored.hotkeys.analysis, "Ctrl+Alt+KeyY");
    assert.equal(await row().getByLabel("Strg + Alt + Z").innerText(), "Strg\nAlt\nZ");

    // Switching to another window ends the capture too.
    await row().getByRole("button", { name: "Ändern" }).click();
    await pausedThen([true, false, true, false, true]);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await capturing().waitFor({ state: "detached" });
    await pausedThen([true, false, true, false, true, false]);
    assert.equal((await session.command("get_settings")).hotkeys.analysis, "Ctrl+Alt+KeyY");
    await shot("hotkeys");
  });
});

describe("the overlay section", () => {
  it("shows the preview with sample values and stores a change of the look", async () => {
    await section("Overlay");
    const preview = page.getByTestId("overlay-preview");
    await preview.getByTestId("overlay-fps").waitFor();
    await shot("overlay");
    await page
      .getByRole("group", { name: "Ecke" })
      .getByRole("button", { name: "Unten rechts" })
      .click();
    await until(
      "anchor br stored",
      async () => (await session.command("get_settings")).overlay.anchor === "br",
    );
    await page.getByRole("button", { name: "Unten rechts", pressed: true }).waitFor();
  });
});

describe("the uninstall dialog", () => {
  const transparency = () =>
    session.sim(
      "reg",
      "get",
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      "EnableTransparency",
    );

  it("switches the program's changes back before it asks for the uninstaller", async () => {
    await session.command("set_measure", { id: "win.transparency", on: true });
    assert.equal(transparency(), "dword\t0");
    await section("Protokolle");
    await page.getByRole("button", { name: "Deinstallieren", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Pelvaro deinstallieren" });
    await dialog.getByText("Transparenzeffekte aus", { exact: true }).waitFor();
    await shot("uninstall");
    await dialog.getByRole("button", { name: "Deinstallieren", exact: true }).click();
    // The host has no uninstaller beside it: the undo happened, the uninstall is refused.
    await toast(
      "Der Deinstaller fehlt. Bitte entferne Pelvaro über die Windows-Einstellungen unter „Installierte Apps“.",
    );
    assert.equal(transparency(), "dword\t1");
    await dialog
      .getByText("Transparenzeffekte aus", { exact: true })
      .waitFor({ state: "detached" });
    assert.deepEqual((await control("state")).exitCodes, []);
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});

describe("the update section", () => {
  it("installs a version from the server, with its progress, after one cancelled download", async () => {
    await section("Updates");
    await page.getByRole("textbox", { name: "Adresse" }).fill(server.url("/"));
    await page
      .getByText("Eigenes Stammzertifikat (nur bei privater Zertifizierungsstelle)")
      .click();
    await page.getByRole("textbox", { name: "Stammzertifikat im PEM-Format" }).fill(server.caPem);
    await page.getByRole("button", { name: "Speichern" }).click();
    await toast("Update-Server gespeichert.");

    await page.getByRole("button", { name: "Nach Updates suchen" }).click();
    await page.getByText("Version 0.13.0 vom 20.12.2026 ist verfügbar.").waitFor();
    await page.getByText("Neue Vergleichsansicht").first().waitFor();
    const history = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Versionshistorie" }),
    });
    // Only the older version can be gone back to from the history.
    assert.equal(
      await history.getByRole("button", { name: "Auf diese Version zurücksetzen" }).count(),
      1,
    );
    await history.getByText("Installiert", { exact: true }).waitFor();
    await shot("updates");
    await page.getByTestId("page-area").evaluate((area) => area.scrollTo(0, area.scrollHeight));
    await shot("updates-lower");
    await page.getByTestId("page-area").evaluate((area) => area.scrollTo(0, 0));

    // The shell's banner offers the same button; this one is the section's.
    await page
      .locator("section")
      .filter({ has: page.getByRole("heading", { name: "Installiert: Version 0.12.0" }) })
      .getByRole("button", { name: "Jetzt aktualisieren" })
      .click();
    const dialog = page.getByRole("dialog", { name: "Version 0.13.0 installieren" });
    await dialog
      .getByText(
        "Profile und Einstellungen sind mit dieser Version kompatibel und bleiben erhalten.",
      )
      .waitFor();
    const install = dialog.getByRole("button", { name: "Installieren und neu starten" });
    await install.click();

    // Mid-way: the bytes so far of the whole, and the meter part-filled.
    await dialog.getByText("Wird geladen …").waitFor();
    await dialog.getByText(/^[\d.,]+ [KM]B von 2 MB$/).waitFor();
    const meter = dialog.getByRole("meter", { name: "Download" });
    await until(
      "the meter moved",
      async () => Number(await meter.getAttribute("aria-valuenow")) > 0,
    );
    await shot("install-progress");
    await dialog.getByRole("button", { name: "Download abbrechen" }).click();
    await toast("Der Download wurde abgebrochen.");
    await install.waitFor();
    let state = await control("state");
    assert.deepEqual(state.exitCodes, []);
    assert.deepEqual(state.launcher, []);

    // Tried again, the download completes and the program hands over and ends.
    await install.click();
    state = await until("the supervisor started", async () => {
      const now = await control("state");
      return now.exitCodes.length > 0 ? now : null;
    });
    assert.deepEqual(state.exitCodes, [0]);
    const updates = path.join(session.folder, "data", "updates");
    assert.deepEqual(state.launcher, [`start ${path.join(updates, "vokt-supervisor.exe")}`]);
    assert.ok(existsSync(path.join(updates, "job.json")));
    assert.equal(downloads, 2);
    await eventSeen(seen, "update-progress");
    // The browser logs the refusals the tests provoked (the missing uninstaller, the cancelled
    // download); nothing else went wrong.
    const provoked = ["uninstall", "install_version"].map((c) => `(http://ipc.localhost/${c})`);
    assert.deepEqual(
      seen.errors.filter((e) => !provoked.some((p) => e.endsWith(p))),
      [],
    );
  });
});
