// The frontend in Debian's chromium against pelvaro-test-host: the real bundle under the real
// policy, commands and events through the fallback IPC origin, which chromium maps to the host.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { eventSeen, ipc, loaded, startSession } from "./harness.mjs";

let session, port, control, waitForWindow;

async function openPage(address) {
  return session.openPage(address);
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
  session = await startSession({ name: "e2e" });
  ({ port, control, waitForWindow } = session);
});

after(async () => {
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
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
    await session.shot(page, "start-page");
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
