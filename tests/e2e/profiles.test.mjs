// Activating a default profile the way the main window does it, from the page in Debian's chromium
// against pelvaro-test-host on a simulated machine of its own: the plan, activation with the
// plan's fingerprint and items, restore, and the history that shows it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session, page, seen;

const state = () => session.control("state");
const invoke = (command, args) => session.invoke(page, command, args);

async function eventsSeen(name, count) {
  const events = seen.events;
  for (let i = 0; i < 200; ++i) {
    if (events.filter((e) => e === name).length >= count) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(
    `"${name}" reached the page ${events.filter((e) => e === name).length} times, not ${count}`,
  );
}

before(async () => {
  session = await startSession({ name: "profiles" });
  ({ page, seen } = await session.openPage("index.html"));
  // The page listens once it polls for events under its label.
  for (let i = 0; i < 100 && !(await state()).windows.main; ++i)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok((await state()).windows.main, "the page never asked for events");
});

after(async () => {
  await session?.close();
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
