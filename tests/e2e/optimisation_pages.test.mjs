// The optimisations and processes pages in Debian's chromium against pelvaro-test-host on a
// simulated machine of its own: one measure switched on and back, read from the machine with
// vokt-sim, and a fake game closed from the process list.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const hostProgram = process.env.PELVARO_TEST_HOST;
const screenshots = process.env.PELVARO_SCREENSHOTS;
// vokt-sim lies in the same build folder as the host.
const voktSim =
  process.env.VOKT_SIM ?? path.resolve(path.dirname(hostProgram), "../../tools/vokt-sim");
const ipc = "http://ipc.localhost";
const token = `e2e-optim-${process.pid}-${Date.now()}`;

let folder, host, port, browser, context;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], {
    encoding: "utf8",
  }).trim();
}

async function startHost() {
  folder = mkdtempSync(path.join(tmpdir(), "pelvaro-e2e-optim-"));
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

// The simulated machine the host works on, as a user would look at it.
function sim(...args) {
  return execFileSync(voktSim, ["--dir", path.join(folder, "sim"), ...args], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  }).trim();
}

// The main window on one of its pages, with every error the page reports.
async function openPage(label) {
  const page = await context.newPage();
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico"))
      errors.push(`${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.waitForFunction(() => document.title === "Pelvaro · bereit");
  await page
    .getByRole("navigation", { name: "Bereiche" })
    .getByRole("button", { name: label })
    .click();
  await page.getByRole("heading", { name: label, level: 1 }).waitFor();
  return { page, errors };
}

async function shot(page, name) {
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

async function answer(page, title, yes) {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: yes, exact: true }).click();
  await dialog.waitFor({ state: "hidden" });
}

const toast = (page, text) => page.getByRole("status").filter({ hasText: text }).waitFor();

before(async () => {
  port = await startHost();
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [`--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${port}`, "--no-sandbox"],
  });
  context = await browser.newContext({
    locale: "de-DE",
    timezoneId: "Europe/Berlin",
    reducedMotion: "reduce",
    viewport: { width: 1280, height: 820 },
  });
});

after(async () => {
  await browser?.close();
  host?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  for (const page of context.pages()) await page.close();
  await control("reset", {});
});

describe("the optimisations page", () => {
  const key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const transparency = () => sim("reg", "get", key, "EnableTransparency");

  it("switches one measure on the machine and undoes it", async () => {
    assert.equal(transparency(), "dword\t1");
    const { page, errors } = await openPage("Optimierungen");
    const card = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Transparenzeffekte aus" }),
    });
    const toggle = card.getByRole("switch", { name: "Transparenzeffekte aus" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await shot(page, "pages-optimize.png");

    await toggle.click();
    await answer(page, "Transparenzeffekte aus: jetzt ändern?", "Ändern");
    await toast(page, "Geändert und geprüft.");
    assert.equal(transparency(), "dword\t0");
    await card.getByText("Von Pelvaro geändert").waitFor();
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    await shot(page, "pages-optimize-changed.png");

    // Undoing the program's own change asks nothing.
    await card.getByRole("button", { name: "Rückgängig machen" }).click();
    // The program words this undo itself; its message replaces the page's own sentence.
    await toast(page, "Ursprünglicher Wert wiederhergestellt.");
    assert.equal(transparency(), "dword\t1");
    await card.getByText("Von Pelvaro geändert").waitFor({ state: "detached" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");

    // Categories without a measure on this PC explain themselves.
    await page.getByRole("tab", { name: "Hintergrundprozesse" }).click();
    await page
      .getByText(/^Hintergrundprogramme steuerst du je Profil über Programmregeln\./)
      .waitFor();
    await page.getByRole("tab", { name: "AMD", exact: true }).click();
    await page.getByText("Es ist keine AMD-Grafikkarte eingebaut.").waitFor();
    await page.getByRole("tab", { name: "Autostart", exact: true }).click();
    await page.getByText(/^Programme, die mit Windows starten\./).waitFor();
    await shot(page, "pages-autostart.png");
    assert.deepEqual(errors, []);
  });
});

describe("the processes page", () => {
  const game = `Optim${process.pid}.exe`;
  after(() => {
    try {
      sim("game", "stop", game);
    } catch {
      // already closed by the test
    }
  });

  it("closes a fake game that the list shows", async () => {
    sim("game", "start", game);
    await control("tick", {});
    const { page, errors } = await openPage("Prozesse");
    await page.getByRole("table").waitFor();
    await shot(page, "pages-processes.png");

    await page.getByRole("searchbox", { name: "Prozesse suchen" }).fill(game.toLowerCase());
    const rows = page.locator("tbody");
    await rows.first().getByRole("button", { name: "Beenden" }).waitFor();
    assert.equal(await rows.count(), 1);
    const name = (await rows.first().getByRole("button", { expanded: false }).textContent()).trim();
    await rows.first().getByRole("button", { name: "Beenden" }).click();
    await answer(page, `${name} beenden?`, "Beenden");
    await toast(page, `${name} ist beendet.`);

    // The next tick no longer finds it, and the page's next refresh shows that.
    await control("tick", {});
    await page.getByText("Keine Treffer").waitFor();
    assert.deepEqual(errors, []);
  });
});
