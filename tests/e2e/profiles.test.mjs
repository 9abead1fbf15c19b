// Activating a default profile the way the main window does it, from the page in Debian's chromium
// against pelvaro-test-host on a simulated machine of its own: the plan, activation with the
// plan's fingerprint and items, restore, and the history that shows it.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const hostProgram = process.env.PELVARO_TEST_HOST;
const ipc = "http://ipc.localhost";
const token = `e2e-profiles-${process.pid}-${Date.now()}`;

let folder, host, port, browser, page;
const events = [];

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

async function startHost() {
  folder = mkdtempSync(path.join(tmpdir(), "pelvaro-e2e-profiles-"));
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

async function state() {
  const response = await fetch(`http://127.0.0.1:${port}/__test/state`, {
    headers: { "X-Pelvaro-Test-Token": token },
  });
  assert.equal(response.status, 200);
  return response.json();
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

async function eventsSeen(name, count) {
  for (let i = 0; i < 200; ++i) {
    if (events.filter((e) => e === name).length >= count) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(
    `"${name}" reached the page ${events.filter((e) => e === name).length} times, not ${count}`,
  );
}

before(async () => {
  port = await startHost();
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [`--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${port}`, "--no-sandbox"],
  });
  const context = await browser.newContext({ locale: "de-DE", timezoneId: "Europe/Berlin" });
  page = await context.newPage();
  page.on("response", async (response) => {
    if (!response.url().startsWith(`${ipc}/events`)) return;
    try {
      for (const event of await response.json()) events.push(event.name);
    } catch {
      // a poll cut short when the page closes
    }
  });
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  // The page listens once it polls for events under its label.
  for (let i = 0; i < 100 && !(await state()).windows.main; ++i)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok((await state()).windows.main, "the page never asked for events");
});

after(async () => {
  await browser?.close();
  host?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("a default profile through the commands", () => {
  it("is planned, activated with the plan's items, restored and listed", async () => {
    const profiles = await invoke("list_profiles");
    const profile = profiles.find((p) => p.name === "Allgemeines Gaming");
    assert.ok(profile, JSON.stringify(profiles.map((p) => p.name)));

    const plan = await invoke("plan_profile", { id: profile.id });
    assert.equal(plan.profileId, profile.id);
    assert.equal(plan.replaces, null);
    assert.match(plan.fingerprint, /^[0-9a-f]{24}$/);
    const steps = plan.items.filter((item) => item.selected && item.state === "change");
    assert.ok(steps.length > 0, JSON.stringify(plan.items));

    const report = await invoke("activate_profile", {
      id: profile.id,
      fingerprint: plan.fingerprint,
      selected: steps.map((item) => item.key),
      trigger: "manual",
    });
    assert.equal(report.session.profileId, profile.id);
    assert.equal(report.session.status, "active");
    assert.equal(report.session.trigger, "Von Hand");
    assert.deepEqual(
      report.items.map((item) => item.status),
      steps.map(() => "applied"),
      JSON.stringify(report.items),
    );
    await eventsSeen("session-changed", 1);
    assert.equal((await invoke("active_report")).session.id, report.session.id);
    assert.equal((await state()).tray.main?.tooltip, "Pelvaro – Allgemeines Gaming");

    // The same plan again now finds every step done.
    const again = await invoke("plan_profile", { id: profile.id });
    for (const key of steps.map((item) => item.key))
      assert.equal(again.items.find((item) => item.key === key).state, "already", key);

    const restored = await invoke("deactivate_profile");
    assert.equal(restored.session.id, report.session.id);
    assert.equal(restored.session.status, "restored");
    assert.ok(restored.session.endedAt);
    assert.deepEqual(
      restored.items.map((item) => item.status),
      steps.map(() => "restored"),
      JSON.stringify(restored.items),
    );
    await eventsSeen("session-changed", 2);
    assert.equal(await invoke("active_report"), null);
    assert.equal((await state()).tray.main?.tooltip, "Pelvaro");
    const back = await invoke("plan_profile", { id: profile.id });
    for (const key of steps.map((item) => item.key))
      assert.equal(back.items.find((item) => item.key === key).state, "change", key);

    const sessions = await invoke("list_sessions");
    assert.equal(sessions.length, 1);
    assert.deepEqual(sessions[0], restored.session);
    assert.equal(await invoke("deactivate_profile"), null);
  });
});
