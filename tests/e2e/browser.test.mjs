// The frontend in Debian's chromium against pelvaro-test-host: the real bundle under the real
// policy, commands and events through the fallback IPC origin, which chromium maps to the host.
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
const ipc = "http://ipc.localhost";
const token = `e2e-${process.pid}-${Date.now()}`;

let folder, host, port, browser, context;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

async function startHost() {
  folder = mkdtempSync(path.join(tmpdir(), "pelvaro-e2e-"));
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
  const lines = createInterface({ input: host.stdout });
  for await (const line of lines) {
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

// The host knows a window once its page has asked for events.
async function waitForWindow(label) {
  for (let i = 0; i < 100; ++i) {
    if ((await control("state")).windows[label]) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no page polls under the label ${label}`);
}

// A page with everything it reports: console errors, policy violations, events it received.
async function openPage(address) {
  const page = await context.newPage();
  const seen = { errors: [], violations: [], events: [] };
  page.on("console", (message) => {
    // The browser asks for a favicon of its own accord; the frontend has none.
    if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico"))
      seen.errors.push(`${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (error) => seen.errors.push(String(error)));
  page.on("response", async (response) => {
    if (!response.url().startsWith(`${ipc}/events`)) return;
    try {
      for (const event of await response.json()) seen.events.push(event.name);
    } catch {
      // a poll cut short when the page closes
    }
  });
  await page.exposeFunction("__reportViolation", (v) => seen.violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__reportViolation({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    );
  });
  const response = await page.goto(`http://127.0.0.1:${port}/${address}`);
  return { page, seen, response };
}

// The main window has read what it needs once its navigation shows.
async function loaded(page) {
  await page.waitForFunction(() => document.title === "Pelvaro · bereit");
  await page.getByRole("navigation", { name: "Bereiche" }).waitFor();
}

async function eventSeen(seen, name) {
  for (let i = 0; i < 200 && !seen.events.includes(name); ++i)
    await new Promise((resolve) => setTimeout(resolve, 25));
  assert.ok(seen.events.includes(name), `${name} not in ${JSON.stringify(seen.events)}`);
}

// A fetch from inside the page, under its policy; resolves with status and text or the failure.
function pageFetch(page, url, label) {
  return page.evaluate(
    async ([url, label]) => {
      try {
        const response = await fetch(url, {
          method: "POST",
          headers: { "X-Pelvaro-Window": label },
          body: "{}",
        });
        return { status: response.status, text: await response.text() };
      } catch (error) {
        return { failed: String(error) };
      }
    },
    [url, label],
  );
}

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

describe("the frontend on the test host", () => {
  it("loads under the real policy and shows the answer of a command", async () => {
    const { page, seen, response } = await openPage("index.html");
    assert.match(
      response.headers()["content-security-policy"],
      /connect-src ipc: http:\/\/ipc\.localhost;/,
    );
    await loaded(page);
    const profiles = await (
      await fetch(`http://127.0.0.1:${port}/list_profiles`, {
        method: "POST",
        headers: { "X-Pelvaro-Window": "main" },
        body: "{}",
      })
    ).json();
    assert.ok(profiles.length > 0);
    // The answer of active_report: no profile is active yet.
    await page.getByTestId("active-profile").getByText("Kein Profil aktiv").waitFor();
    assert.deepEqual(seen.events, []);
    assert.deepEqual(seen.errors, []);
    assert.deepEqual(seen.violations, []);
    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: path.join(screenshots, "e2e-start-page.png") });
  });

  it("receives an event the program sends", async () => {
    const { page, seen } = await openPage("index.html");
    await loaded(page);
    await waitForWindow("main");
    await control("emit", { event: "confirm-quit", payload: null });
    await page.getByRole("dialog", { name: "Pelvaro beenden?" }).waitFor();
    assert.deepEqual(seen.errors, []);
  });

  it("gives overlay-data to the overlay page only", async () => {
    const main = await openPage("index.html");
    const overlay = await openPage("index.html?label=overlay");
    await Promise.all([loaded(main.page), loaded(overlay.page)]);
    await Promise.all([waitForWindow("main"), waitForWindow("overlay")]);
    await control("emit", { event: "overlay-data", payload: { fps: 144 } });
    await eventSeen(overlay.seen, "overlay-data");
    // A later event to every window: once main has it, main has had all it was going to get.
    await control("emit", { event: "hotkeys-applied", payload: null });
    await eventSeen(main.seen, "hotkeys-applied");
    await eventSeen(overlay.seen, "hotkeys-applied");
    assert.deepEqual(main.seen.events, ["hotkeys-applied"]);
    assert.deepEqual(overlay.seen.events, ["overlay-data", "hotkeys-applied"]);
    assert.deepEqual(main.seen.errors, []);
    assert.deepEqual(overlay.seen.errors, []);
  });

  it("refuses shell commands outside a window's capability", async () => {
    const { page } = await openPage("index.html");
    await loaded(page);
    const cases = [
      [
        "foo",
        "plugin:window|close",
        "Das Fenster „foo“ darf den Befehl „plugin:window|close“ nicht aufrufen.",
      ],
      [
        "overlay",
        "plugin:window|set_size",
        "Das Fenster „overlay“ darf den Befehl „plugin:window|set_size“ nicht aufrufen.",
      ],
    ];
    for (const [label, command, text] of cases) {
      const answer = await pageFetch(page, `${ipc}/${encodeURIComponent(command)}`, label);
      assert.deepEqual(answer, { status: 400, text: JSON.stringify(text) }, `${label} ${command}`);
    }
    const allowed = await pageFetch(
      page,
      `${ipc}/${encodeURIComponent("plugin:window|minimize")}`,
      "main",
    );
    assert.deepEqual(allowed, { status: 200, text: "null" });
    assert.ok((await control("state")).windows.main.minimized);
    const unguarded = await fetch(`http://127.0.0.1:${port}/__test/reset`, {
      method: "POST",
      body: "{}",
    });
    assert.equal(unguarded.status, 403);
  });

  it("runs one tick of the automation loop when the tests ask", async () => {
    const { page, seen } = await openPage("index.html");
    await loaded(page);
    await waitForWindow("main");
    // Every asked-for tick looks for games; a shown main window gets the live values.
    for (let i = 0; i < 2; ++i) {
      const tick = await control("tick", {});
      assert.equal(tick.detected, true);
      assert.equal(tick.mainShown, true);
    }
    for (let i = 0; i < 100 && !seen.events.includes("snapshot"); ++i) await page.waitForTimeout(20);
    assert.ok(seen.events.includes("snapshot"), JSON.stringify(seen.events));
    const unguarded = await fetch(`http://127.0.0.1:${port}/__test/tick`, { method: "POST" });
    assert.equal(unguarded.status, 403);
  });

  it("lets the page reach no other address", async () => {
    const { page, seen } = await openPage("index.html");
    await loaded(page);
    // The host itself under another name: reachable, but not an origin the policy names.
    const answer = await pageFetch(page, `http://localhost:${port}/list_profiles`, "main");
    assert.ok(answer.failed, JSON.stringify(answer));
    for (let i = 0; i < 50 && seen.violations.length === 0; ++i) await page.waitForTimeout(20);
    assert.deepEqual(seen.violations, [
      { directive: "connect-src", blocked: `http://localhost:${port}/list_profiles` },
    ]);
  });
});
