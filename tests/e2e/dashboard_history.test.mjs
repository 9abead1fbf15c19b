// The dashboard, the reset-all dialog and the history in Debian's chromium against
// pelvaro-test-host: live values after one automation tick, and a reset of everything the program
// changed with one value someone else changed ticked and one left alone.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { eventSeen, loaded, startSession } from "./harness.mjs";

const voktSim =
  process.env.VOKT_SIM ??
  path.resolve(path.dirname(process.env.PELVARO_TEST_HOST), "../../tools/vokt-sim");
const transparencyKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

let session, page, seen;

// The simulated machine the host works on, as a user would look at it.
function sim(...args) {
  return execFileSync(voktSim, ["--dir", path.join(session.folder, "sim"), ...args], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  }).trim();
}

const invoke = (command, args) => session.invoke(page, command, args);
const nav = (name) =>
  page.getByRole("navigation", { name: "Bereiche" }).getByRole("button", { name }).click();

before(async () => {
  session = await startSession({ name: "dashboard-history" });
  ({ page, seen } = await session.openPage());
  await loaded(page);
});

after(async () => {
  await session?.close();
});

describe("the dashboard", () => {
  it("shows the machine's live values once the automation loop has ticked", async () => {
    await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
    const profileCard = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Aktives Gaming-Profil" }),
    });
    await profileCard.getByText("Kein Profil aktiv.", { exact: false }).waitFor();

    const status = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Systemstatus" }),
    });
    await status.getByText("Werte werden gelesen …").waitFor();
    await session.control("tick", {});
    await eventSeen(seen, "snapshot");
    const snapshot = await invoke("snapshot");
    assert.ok(snapshot, "no snapshot after the tick");
    await page.getByText(`${snapshot.os}, eingeschaltet seit `, { exact: false }).waitFor();

    await status.getByText("Aktive Prozesse").waitFor();
    assert.equal(await status.getByText("Werte werden gelesen …").count(), 0);
    const tile = status.getByText("Aktive Prozesse").locator("..");
    assert.match(await tile.innerText(), /Aktive Prozesse\s*\d+/);
    // This machine's graphics card gives no live load: the tile says why.
    const gpuTile = status.getByText("GPU-Last").locator("..");
    assert.equal(
      await gpuTile.getByText("Nicht verfügbar").getAttribute("title"),
      snapshot.gpus[0].reason,
    );

    const storage = page.locator("section").filter({
      has: page.getByRole("heading", { name: "RAM und Speicher" }),
    });
    await storage.getByText("Arbeitsspeicher").waitFor();
    const tools = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Analyseprogramme" }),
    });
    await tools.getByText("MSI Afterburner + RTSS").waitFor();
    assert.deepEqual(seen.errors, []);
    await session.shot(page, "dashboard");
  });

  it("draws the load across the card and tells the values under the pointer", async () => {
    await session.control("tick", {});
    await eventSeen(seen, "snapshot");
    const snapshot = await invoke("snapshot");
    const chart = page.getByTestId("load-chart");
    const svg = chart.locator("svg");
    // Two snapshots make a curve: its area and its line.
    await svg.locator("path").nth(1).waitFor({ state: "attached" });
    const [outer, drawn] = [await chart.boundingBox(), await svg.boundingBox()];
    assert.equal(drawn.width, outer.width);
    assert.equal(drawn.height, 150);
    assert.deepEqual(
      await svg.locator("text").allTextContents(),
      ["0", "50", "100"],
      "the value axis",
    );

    // The newest point sits at the right end: its CPU load, rounded, in the tooltip.
    await page.mouse.move(drawn.x + drawn.width - 8, drawn.y + 60);
    const tooltip = chart.getByText("CPU", { exact: true }).locator("../..");
    await tooltip.waitFor();
    assert.match(await tooltip.innerText(), /^\d\d:\d\d:\d\d\s+CPU\s+(\d+) %$/);
    assert.equal(
      /(\d+) %/.exec(await tooltip.innerText())[1],
      String(Math.round(snapshot.cpu.usage)),
    );
    await session.shot(page, "dashboard-load-tooltip");
    await page.mouse.move(0, 0);
    await tooltip.waitFor({ state: "detached" });
  });
});

describe("resetting everything", () => {
  it("sets back own changes and the ticked foreign one, and leaves the other alone", async () => {
    // A profile leaves the power plan in conflict: someone picked another plan meanwhile.
    const profile = (await invoke("list_profiles")).find((p) => p.name === "Maximale Performance");
    const balanced = sim("power", "active");
    const plan = await invoke("plan_profile", { id: profile.id });
    const steps = plan.items.filter((i) => i.selected && i.state === "change").map((i) => i.key);
    assert.ok(steps.includes("measure:power.plan"), JSON.stringify(steps));
    await invoke("activate_profile", {
      id: profile.id,
      fingerprint: plan.fingerprint,
      selected: steps,
      trigger: "manual",
    });
    // The dashboard follows the activation it did not start itself.
    const profileCard = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Aktives Gaming-Profil" }),
    });
    await profileCard.getByText("Maximale Performance").waitFor();
    await profileCard
      .getByText(`${steps.length} Änderungen aktiv. Wird erst auf Knopfdruck zurückgesetzt.`)
      .waitFor();
    await session.shot(page, "dashboard-active");

    const saver = sim("power", "list")
      .split("\n")
      .find((line) => line.includes("Energiesparmodus"))
      .trim()
      .split(/\s+/)[0];
    sim("power", "active", saver);
    const restored = await invoke("deactivate_profile");
    assert.equal(restored.session.status, "partial");

    // Two single switches: one stays as the program set it, the mouse is changed again outside.
    await invoke("set_measure", { id: "win.transparency", on: true });
    await invoke("set_measure", { id: "gaming.mouse", on: true });
    sim("mouse", "4", "8", "1");

    await nav("Profile");
    await page.getByRole("button", { name: "Zurücksetzen", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Alles zurücksetzen" });
    await dialog.getByTestId("own-origin").first().waitFor();
    const own = await dialog.getByTestId("own-origin").allInnerTexts();
    assert.equal(own.length, 1);
    assert.match(own[0], /^Transparenzeffekte aus\s+Aus\s+An$/);
    assert.equal(await dialog.getByTestId("foreign-origin").count(), 2);
    const start = dialog.getByRole("button", { name: "Alles zurücksetzen" });
    assert.equal(await start.isEnabled(), true);
    await dialog.getByRole("checkbox", { name: /Energieplan/ }).check();
    await session.shot(page, "reset-all");

    await start.click();
    await dialog
      .getByText("Alle ausgewählten Einstellungen stehen wieder auf ihrem ursprünglichen Wert.")
      .waitFor();
    await dialog
      .getByText("Nicht überschrieben, weil anderswo geändert: Zeigerbeschleunigung aus.")
      .waitFor();
    assert.deepEqual(
      (await dialog.getByTestId("result-line").allInnerTexts()).map((t) => t.split("\n")[0]),
      ["Transparenzeffekte aus", "Energieplan Höchstleistung"],
    );
    await session.shot(page, "reset-all-done");

    assert.equal(sim("power", "active"), balanced);
    assert.equal(sim("reg", "get", transparencyKey, "EnableTransparency"), "dword\t1");
    assert.equal(sim("mouse"), "4 8 1");
    assert.deepEqual(
      (await invoke("list_origins")).map((o) => o.ref),
      ["gaming.mouse"],
    );

    await dialog.getByRole("button", { name: "Fertig" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(seen.errors, []);
  });

  it("lists the activation in the history with its report", async () => {
    await nav("Verlauf");
    await page.getByRole("heading", { name: "Verlauf", exact: true }).waitFor();
    const row = page.getByTestId("session-row");
    await row.first().waitFor();
    assert.equal(await row.count(), 1);
    await row.getByText("Maximale Performance").waitFor();
    await row.getByText("Zurückgesetzt", { exact: true }).waitFor();
    assert.match(await row.innerText(), / bis .*, Von Hand/);
    await session.shot(page, "history");

    await row.getByRole("button", { name: "Details" }).click();
    const detail = page.getByRole("dialog", { name: "Maximale Performance" });
    await detail.getByTestId("report-item").first().waitFor();
    await session.shot(page, "history-detail");
    await detail.getByRole("button", { name: "Schließen" }).last().click();
    await detail.waitFor({ state: "detached" });
    assert.deepEqual(seen.errors, []);
  });
});
