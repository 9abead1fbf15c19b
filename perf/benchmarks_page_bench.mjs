// The benchmarks page against the profiles page in Debian's headless chromium, on the test host
// with 100 stored one-hour runs (3600 samples each, frames at 144 fps): from the click in the
// sidebar to the drawn history table, and from the click on a run's name to its drawn detail; the
// same for the profiles page (its cards; a profile's editor with its measures). "Drawn" means the
// elements are in the document and an animation frame after them has run. Rounds alternate which
// page goes first; each figure is the median of the rounds. Used by scripts/bench-benchmarks-page;
// the last line printed is "json: {...}".
import { randomUUID } from "node:crypto";
import { goTo, loaded, startSession } from "../tests/e2e/harness.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 100);
const rounds = Number(process.env.BENCH_ROUNDS ?? 7);
const seconds = 3600;
const fps = 144;
// Far above the goal, so a slow machine still gives its figure and only a missing UI ends the run.
const timeoutMs = 60000;

const games = ["Nachtfahrt", "Sternenfeld", "Bergwerk", "Hafenstadt"];

function pad(n) {
  return String(n).padStart(2, "0");
}

// One reading per second for an hour, with the precision the program writes.
function samples() {
  const out = [];
  for (let t = 0; t < seconds; ++t) {
    const load = Math.random();
    out.push({
      t: t + 0.25 + Math.random() / 100,
      cpu: 30 + 25 * load,
      ramGb: 11 + Math.random(),
      gpu: 85 + 10 * Math.random(),
      cpuTemp: 62 + 8 * load,
      gpuTemp: 70 + 5 * Math.random(),
      core: 60 + 30 * load,
      vramGb: 6 + Math.random() / 2,
    });
  }
  return out;
}

function apps() {
  const names = [
    ["Nachtfahrt", "Nachtfahrt.exe", "game"],
    ["Desktop-Fenster-Manager", "dwm.exe", "protected"],
    ["Browser", "browser.exe", "known"],
    ["Sprachchat", "voicechat.exe", "known"],
    ["Launcher", "launcher.exe", "known"],
    ["Cloud-Speicher", "cloudsync.exe", "unknown"],
    ["Updater", "updater.exe", "unknown"],
    ["Windows-Explorer", "explorer.exe", "protected"],
  ];
  return names.map(([app, exe, cls], i) => ({
    app,
    exe,
    class: cls,
    note: "",
    cpuAvg: 8 / (i + 1),
    cpuMax: 20 / (i + 1),
    memoryAvg: (900 - i * 100) * 2 ** 20,
    memoryMax: (1000 - i * 100) * 2 ** 20,
    processes: 1 + (i % 3),
  }));
}

/** The i-th run, three hours before the one before it; a third of them without profile. */
function run(i, profiles) {
  const at = new Date(Date.UTC(2026, 11, 20, 20) - i * 3 * 3600 * 1000);
  const game = games[i % games.length];
  const profile = i % 3 === 2 ? null : profiles[i % profiles.length];
  const name = `${game} ${pad(at.getUTCDate())}.${pad(at.getUTCMonth() + 1)}.${at.getUTCFullYear()} ${pad(at.getUTCHours())}:${pad(at.getUTCMinutes())}`;
  return {
    id: randomUUID(),
    name,
    createdAt: at.toISOString().replace(/\.\d{3}Z$/, "Z"),
    game,
    profileId: profile?.id ?? null,
    profileName: profile?.name ?? null,
    source: "rtss",
    duration: seconds,
    stats: {
      frames: fps * seconds,
      avgFps: 143.87,
      low1: 131.2,
      low01: 129.9,
      minFps: 127.4,
      maxFps: 157.6,
      frametimeAvg: 6.95,
      frametimeP99: 7.3,
      longest: 7.31,
    },
    samples: samples(),
    conditions: {
      os: "Windows 11 Pro 24H2",
      cpu: "Simulierte CPU mit 8 Kernen",
      gpu: "Simulierte Grafikkarte",
      driver: "32.0.15.6094",
      powerPlan: "Höchstleistung",
      measures: ["Spielmodus", "Hardwarebeschleunigte GPU-Planung"],
      background: ["Browser (4,1 % CPU)", "Sprachchat (1,9 % CPU)"],
      appVersion: "0.12.0",
    },
    notes: "",
    apps: apps(),
    findings: [
      {
        tone: "warn",
        title: "Browser belegt CPU",
        text: "Im Schnitt 8,0 % CPU während der Messung.",
      },
      { tone: "ok", title: "Genug freier Arbeitsspeicher", text: "Der RAM lag nie über 75 %." },
    ],
  };
}

// In the page: clicks what `click` finds and waits until `drawn` holds, then for the next
// animation frame; the milliseconds from just before the click, or what went wrong.
const measureInPage = ([kind, arg, limit]) => {
  const q = (selector, root = document) => [...root.querySelectorAll(selector)];
  const nav = (label) =>
    document.querySelector(`nav[aria-label=Bereiche] button[aria-label="${label}"]`);
  const heading = (text) =>
    q("[data-testid=page-area] h1").some((h) => h.textContent.trim() === text);
  const charts = (dialog) =>
    q("svg:not([data-icon])", dialog).filter(
      (svg) =>
        svg.getBoundingClientRect().width > 0 && svg.querySelector("path, polyline, rect, line"),
    );
  const dialogNamed = (name) =>
    q("dialog[open]").find(
      (d) =>
        document.getElementById(d.getAttribute("aria-labelledby"))?.textContent.trim() === name,
    );
  const historyTab = () =>
    q("[role=tab]").find(
      (t) => t.textContent.trim() === "Messungen" && t.getAttribute("aria-selected") === "true",
    );
  const rowsNamed = (names) =>
    q("table tr").filter((tr) => {
      const button = tr.querySelector("button");
      return button && names.has(button.textContent.trim());
    }).length;

  const kinds = {
    // arg: the names of the stored runs
    "bench-open": {
      click: () => nav("Benchmarks"),
      drawn: () => heading("Benchmarks") && historyTab() && rowsNamed(new Set(arg)) === arg.length,
      missing: () =>
        `Die Tabelle erschien nicht: nach ${limit / 1000} s keine Tabelle mit ${arg.length} Messungen unter dem Reiter „Messungen“` +
        ` (Überschrift „Benchmarks“: ${heading("Benchmarks") ? "ja" : "nein"}, Reiter „Messungen“ gewählt: ${historyTab() ? "ja" : "nein"},` +
        ` Tabellen: ${q("table").length}, Zeilen mit dem Namen einer Messung als Knopf: ${rowsNamed(new Set(arg))}).`,
    },
    // arg: the run's name
    "bench-detail": {
      click: () => q("table tr button").find((b) => b.textContent.trim() === arg),
      unclickable: () => `In der Tabelle ist der Name „${arg}“ kein Knopf, der die Messung öffnet.`,
      drawn: () => {
        const d = dialogNamed(arg);
        return d && charts(d).length >= 3;
      },
      missing: () => {
        const d = dialogNamed(arg);
        return d
          ? `Die Diagramme erschienen nicht: der Dialog „${arg}“ zeigt nach ${limit / 1000} s ${charts(d).length} von drei Diagrammen (Frametime, Auslastung, Temperatur).`
          : `Die Detailansicht erschien nicht: nach ${limit / 1000} s kein Dialog mit dem Titel „${arg}“.`;
      },
    },
    // arg: the number of profiles
    "profiles-open": {
      click: () => nav("Profile"),
      drawn: () => heading("Profile") && q("[data-testid=profile-card]").length === arg,
      missing: () =>
        `Die Profilkarten erschienen nicht: ${q("[data-testid=profile-card]").length} von ${arg} nach ${limit / 1000} s.`,
    },
    // arg: [profile name, measure titles]
    "profiles-editor": {
      click: () => document.querySelector(`button[aria-label="${arg[0]} bearbeiten"]`),
      unclickable: () => `Der Knopf „${arg[0]} bearbeiten“ fehlt.`,
      drawn: () => {
        if (!heading("Profil bearbeiten")) return false;
        const labels = new Set(q("[role=switch]").map((s) => s.getAttribute("aria-label")));
        return arg[1].every((title) => labels.has(title));
      },
      missing: () =>
        `Der Profileditor erschien nicht mit seinen ${arg[1].length} Maßnahmen nach ${limit / 1000} s.`,
    },
  };
  const { click, drawn, missing, unclickable } = kinds[kind];
  const target = click();
  if (!target) return { error: unclickable ? unclickable() : `Nichts zum Anklicken für ${kind}.` };

  return new Promise((resolve) => {
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      watch.disconnect();
      clearInterval(poll);
      clearTimeout(timer);
      resolve(value);
    };
    let framed = false;
    const check = () => {
      if (framed || done || !drawn()) return;
      framed = true;
      requestAnimationFrame(() => finish({ ms: performance.now() - start }));
    };
    const watch = new MutationObserver(check);
    const poll = setInterval(check, 50);
    const timer = setTimeout(() => finish({ error: missing() }), limit);
    watch.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      characterData: true,
    });
    const start = performance.now();
    target.click();
    check();
  });
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

class Missing extends Error {}

// Each figure: what the json line calls it, and what the output says of it.
const kinds = [
  ["profiles-open-first", "profilesFirstOpen", "profiles page, first open to drawn profile cards"],
  ["profiles-open", "profilesOpen", "profiles page, open again to drawn profile cards"],
  ["profiles-editor", "profilesEditor", "profiles page, click a profile to its drawn editor"],
  [
    "bench-open-first",
    "benchFirstOpen",
    `benchmarks page, first open to the drawn table of ${runs} runs`,
  ],
  ["bench-open", "benchOpen", `benchmarks page, open again to the drawn table of ${runs} runs`],
  ["bench-detail", "benchDetail", "benchmarks page, click a run to its drawn detail with charts"],
];
// Benchmarks figure, profiles figure, what the pair compares.
const pairs = [
  ["bench-open-first", "profiles-open-first", "first open to drawn"],
  ["bench-open", "profiles-open", "open again to drawn"],
  ["bench-detail", "profiles-editor", "click to drawn detail"],
];

async function main() {
  const session = await startSession({ name: "bench-page" });
  const figures = Object.fromEntries(kinds.map(([kind]) => [kind, []]));
  let failure = null;
  try {
    const profiles = await session.command("list_profiles");
    const measures = (await session.command("list_measures")).measures.map((m) => m.title);
    const editable = profiles[0];
    const names = [];
    for (let i = 0; i < runs; ++i) {
      const record = run(i, profiles);
      names.push(record.name);
      await session.control("benchmark", { benchmark: record, fps, seconds });
    }
    const listed = await fetch(`http://127.0.0.1:${session.port}/list_benchmarks`, {
      method: "POST",
      headers: { "X-Pelvaro-Window": "main" },
      body: "{}",
    });
    figures.bytes = (await listed.arrayBuffer()).byteLength;
    console.log(
      `${runs} stored runs of ${seconds} s at ${fps} fps; list_benchmarks answers ${(figures.bytes / 2 ** 20).toFixed(1)} MiB`,
    );

    // The test host's HTTP library would compress each answer with brotli at its slowest setting
    // (minutes for a list of this size); the window's own IPC route compresses nothing.
    await session.context.setExtraHTTPHeaders({ "Accept-Encoding": "identity" });
    for (let round = 0; round < rounds; ++round) {
      // A fresh document each round: the first open of a page also loads its code.
      const { page } = await session.openPage("index.html");
      await loaded(page);
      const measure = async (kind, arg) => {
        const result = await page.evaluate(measureInPage, [
          kind.replace(/-first$/, ""),
          arg,
          timeoutMs,
        ]);
        if (result.error) throw new Missing(result.error);
        figures[kind].push(result.ms);
      };
      const benchHalf = async () => {
        await goTo(page, "Dashboard");
        await measure("bench-open-first", names);
        // A different run each round, from the top, the middle and the end of the table.
        await measure("bench-detail", names[(round * 37) % names.length]);
        await page
          .locator("dialog[open] header")
          .getByRole("button", { name: "Schließen" })
          .click();
        await page.locator("dialog[open]").waitFor({ state: "detached" });
        await goTo(page, "Dashboard");
        await measure("bench-open", names);
      };
      const profilesHalf = async () => {
        await goTo(page, "Dashboard");
        await measure("profiles-open-first", profiles.length);
        await measure("profiles-editor", [editable.name, measures]);
        await page.getByRole("button", { name: "Abbrechen" }).click();
        await page.getByRole("heading", { name: "Profile", level: 1 }).waitFor();
        await goTo(page, "Dashboard");
        await measure("profiles-open", profiles.length);
      };
      // The first round starts with the profiles, so their figures stand even when the other page fails.
      if (round % 2 === 0) {
        await profilesHalf();
        await benchHalf();
      } else {
        await benchHalf();
        await profilesHalf();
      }
      await page.close();
    }
  } catch (error) {
    if (!(error instanceof Missing)) throw error;
    failure = error.message;
  } finally {
    await session.close();
  }
  report(figures, failure);
  return failure ? 1 : 0;
}

function report(figures, failure) {
  const med = {};
  const json = { runs, seconds, fps, rounds, listBytes: figures.bytes ?? null };
  for (const [kind, key, label] of kinds) {
    const values = figures[kind];
    json[`${key}Ms`] = null;
    json[`${key}AllMs`] = values.map((v) => Math.round(v * 10) / 10);
    if (values.length === 0) {
      console.log(`${label}: –`);
      continue;
    }
    med[kind] = json[`${key}Ms`] = median(values);
    console.log(
      `${label}: ${med[kind].toFixed(0)} ms median of ${values.length} (${values.map((v) => v.toFixed(0)).join(", ")})`,
    );
  }
  const verdict = (ok) => (ok ? "ok" : "missed");
  for (const [bench, profiles, label] of pairs) {
    if (med[bench] === undefined || med[profiles] === undefined) continue;
    const ratio = med[bench] / med[profiles];
    json[`${kinds.find(([k]) => k === bench)[1]}Ratio`] = ratio;
    console.log(
      `${label}, benchmarks against profiles: ${ratio.toFixed(2)}× (goal ≤ 3×) ${verdict(ratio <= 3)}`,
    );
    console.log(
      `${label}, benchmarks page: ${med[bench].toFixed(0)} ms (goal < 1000 ms) ${verdict(med[bench] < 1000)}`,
    );
  }
  if (failure) {
    json.error = failure;
    console.error(`bench-benchmarks-page: ${failure}`);
  }
  console.log(`json: ${JSON.stringify(json)}`);
}

process.exitCode = await main();
