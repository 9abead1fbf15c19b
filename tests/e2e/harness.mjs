// What every browser test needs: its own pelvaro-test-host on a fresh data folder and simulated
// machine, Debian's chromium with the fallback IPC origin mapped to the host, German locale,
// Berlin time and reduced motion, the host's control routes, commands from inside a page, and
// screenshots into the run's folder.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

export const ipc = "http://ipc.localhost";
const hostProgram = process.env.PELVARO_TEST_HOST;
const screenshots = process.env.PELVARO_SCREENSHOTS;
// vokt-sim lies in the same build folder as the host.
const voktSim =
  process.env.VOKT_SIM ?? path.resolve(path.dirname(hostProgram ?? "."), "../../tools/vokt-sim");

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

async function startHost(folder, token, env) {
  const host = spawn(hostProgram, [], {
    env: {
      ...process.env,
      VOKT_DATA_DIR: path.join(folder, "data"),
      VOKT_SIM_DIR: path.join(folder, "sim"),
      PELVARO_TEST_TOKEN: token,
      ...env,
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  for await (const line of createInterface({ input: host.stdout })) {
    const match = /port=(\d+)/.exec(line);
    if (match) return { host, port: Number(match[1]) };
  }
  throw new Error("pelvaro-test-host ended before it listened");
}

/**
 * Starts a host and a browser for one test file. `name` names the temporary folder and prefixes
 * the screenshots; `env` is added to the host's environment. Call `close` in `after`.
 */
export async function startSession({ name, env = {}, viewport = { width: 1280, height: 820 } }) {
  const folder = mkdtempSync(path.join(tmpdir(), `pelvaro-e2e-${name}-`));
  mkdirSync(path.join(folder, "data"));
  mkdirSync(path.join(folder, "sim"));
  const token = `e2e-${name}-${process.pid}-${Date.now()}`;
  const { host, port } = await startHost(folder, token, env);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [`--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${port}`, "--no-sandbox"],
  });
  const context = await browser.newContext({
    locale: "de-DE",
    timezoneId: "Europe/Berlin",
    reducedMotion: "reduce",
    viewport,
  });

  /** A control route of the host: GET without a body, POST with one. */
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

  /**
   * A page of the program with what it reports: console errors, policy violations, the
   * program's commands in the order sent (not the shell's own) and the events it received.
   * `prepare` runs on the page before it loads (routes, init scripts).
   */
  async function openPage(address = "index.html", { prepare } = {}) {
    const page = await context.newPage();
    const seen = { errors: [], violations: [], commands: [], events: [] };
    page.on("console", (message) => {
      // The browser asks for a favicon of its own accord; the frontend has none.
      if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico"))
        seen.errors.push(`${message.text()} (${message.location().url})`);
    });
    page.on("pageerror", (error) => seen.errors.push(String(error)));
    page.on("request", (request) => {
      const url = request.url();
      if (request.method() !== "POST" || !url.startsWith(`${ipc}/`)) return;
      const name = decodeURIComponent(url.slice(ipc.length + 1));
      if (!name.startsWith("plugin:")) seen.commands.push(name);
    });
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
    if (prepare) await prepare(page);
    const response = await page.goto(`http://127.0.0.1:${port}/${address}`);
    return { page, seen, response };
  }

  /** A command straight to the program, as another window would send it. */
  async function command(name, args = {}, label = "main") {
    const response = await fetch(`http://127.0.0.1:${port}/${name}`, {
      method: "POST",
      headers: { "X-Pelvaro-Window": label },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    assert.equal(response.status, 200, `${name}: ${text}`);
    return JSON.parse(text);
  }

  /** The host knows a window once its page has asked for events. */
  async function waitForWindow(label) {
    await until(`a page polls under ${label}`, async () => (await control("state")).windows[label]);
  }

  /** The simulated machine the host works on, as a user would look at it with vokt-sim. */
  function sim(...args) {
    return execFileSync(voktSim, ["--dir", path.join(folder, "sim"), ...args], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    }).trim();
  }

  /** A command as the page's transport sends it, from inside the page under its policy. */
  async function invoke(page, command, args = {}, label = "main") {
    const answer = await page.evaluate(
      async ([url, body, label]) => {
        const response = await fetch(url, {
          method: "POST",
          headers: { "X-Pelvaro-Window": label },
          body,
        });
        return { status: response.status, text: await response.text() };
      },
      [`${ipc}/${command}`, JSON.stringify(args), label],
    );
    assert.equal(answer.status, 200, `${command}: ${answer.text}`);
    return JSON.parse(answer.text);
  }

  /** `<name>-<shotName>.png` in the run's screenshot folder; options go to page.screenshot. */
  async function shot(page, shotName, options = {}) {
    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: path.join(screenshots, `${name}-${shotName}.png`), ...options });
  }

  async function close() {
    await browser.close();
    host.kill();
    rmSync(folder, { recursive: true, force: true });
  }

  return {
    folder,
    port,
    token,
    browser,
    context,
    control,
    openPage,
    invoke,
    command,
    waitForWindow,
    sim,
    shot,
    close,
  };
}

/** Waits until `check` gives a true value, at most five seconds, and returns that value. */
export async function until(what, check) {
  for (let i = 0; i < 200; ++i) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`never: ${what}`);
}

/** The main window has read what it needs once it marks its document and its navigation shows. */
export async function loaded(page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.getByRole("navigation", { name: "Bereiche" }).waitFor();
}

/** Opens one of the sidebar's pages and waits for its heading. */
export async function goTo(page, label) {
  await page
    .getByRole("navigation", { name: "Bereiche" })
    .getByRole("button", { name: label, exact: true })
    .click();
  await page.getByRole("heading", { name: label, level: 1 }).waitFor();
}

/** Waits until the page has received the event, at most five seconds. */
export async function eventSeen(seen, name) {
  for (let i = 0; i < 200 && !seen.events.includes(name); ++i)
    await new Promise((resolve) => setTimeout(resolve, 25));
  assert.ok(seen.events.includes(name), `${name} not in ${JSON.stringify(seen.events)}`);
}
