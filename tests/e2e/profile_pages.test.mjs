// The profiles page in Debian's chromium against pelvaro-test-host: a profile made in the editor
// with its consent, saved, exported to a share file and imported again as a copy; the file
// dialogs are answered through the host's test routes.
import { spawn, execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const hostProgram = process.env.PELVARO_TEST_HOST;
const screenshots = process.env.PELVARO_SCREENSHOTS;
const ipc = "http://ipc.localhost";
const token = `e2e-profile-pages-${process.pid}-${Date.now()}`;

let folder, host, port, browser, page;
const errors = [];

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], {
    encoding: "utf8",
  }).trim();
}

async function startHost() {
  folder = mkdtempSync(path.join(tmpdir(), "pelvaro-e2e-profile-pages-"));
  mkdirSync(path.join(folder, "data"));
  mkdirSync(path.join(folder, "sim"));
  host = spawn(hostProgram, [], {
    env: {
      ...process.env,
      VOKT_DATA_DIR: path.join(folder, "data"),
      VOKT_SIM_DIR: path.join(folder, "sim"),
      PELVARO_TEST_TOKEN: token,
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  for await (const line of createInterface({ input: host.stdout })) {
    const match = /port=(\d+)/.exec(line);
    if (match) return Number(match[1]);
  }
  throw new Error("pelvaro-test-host ended before it listened");
}

async function control(route, body) {
  const response = await fetch(`http://127.0.0.1:${port}/__test/${route}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "X-Pelvaro-Test-Token": token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.equal(response.status, 200, `control ${route}: ${text}`);
  return JSON.parse(text);
}

// A command as the page's transport sends it, from inside the page under its policy.
async function invoke(command, args = {}) {
  const answer = await page.evaluate(
    async ([url, body]) => {
      const response = await fetch(url, {
        method: "POST",
        headers: { "X-Pelvaro-Window": "main" },
        body,
      });
      return { status: response.status, text: await response.text() };
    },
    [`${ipc}/${command}`, JSON.stringify(args)],
  );
  assert.equal(answer.status, 200, `${command}: ${answer.text}`);
  return JSON.parse(answer.text);
}

async function shot(name) {
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({
    path: path.join(screenshots, `profile-pages-${name}.png`),
  });
}

const card = (name) => page.getByRole("group", { name, exact: true });
const toast = (text) =>
  page.getByRole("status").getByText(text, { exact: true });

before(async () => {
  port = await startHost();
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      `--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${port}`,
      "--no-sandbox",
    ],
  });
  const context = await browser.newContext({
    locale: "de-DE",
    timezoneId: "Europe/Berlin",
    reducedMotion: "reduce",
    viewport: { width: 1280, height: 820 },
  });
  page = await context.newPage();
  page.on("console", (message) => {
    if (
      message.type() === "error" &&
      !message.location().url.endsWith("/favicon.ico")
    )
      errors.push(`${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.waitForFunction(() => document.title === "Pelvaro · bereit");
  await page
    .getByRole("navigation", { name: "Bereiche" })
    .getByRole("button", { name: "Profile" })
    .click();
  await page.getByRole("heading", { name: "Profile", exact: true }).waitFor();
});

after(async () => {
  await browser?.close();
  host?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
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
