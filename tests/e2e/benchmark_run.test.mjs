// Measurements from a page against pelvaro-test-host: a fake game whose frames vokt-sim publishes
// as RTSS would, measured, followed through its "bench-status" events, stopped and found stored
// with its samples and chart; and a PresentMon capture on the simulated machine's stand-in through
// to its stored run. These look at the commands and events themselves, so the page sends the
// commands directly; benchmarks_page.test.mjs goes the same way through the benchmarks page.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { ipc, loaded, startSession, until } from "./harness.mjs";

const voktSim =
  process.env.VOKT_SIM ??
  path.resolve(path.dirname(process.env.PELVARO_TEST_HOST ?? "."), "../../tools/vokt-sim");
const game = `Messlauf${process.pid}.exe`;

let session;
const publishers = [];

before(async () => {
  session = await startSession({ name: "benchmark-run" });
});

after(async () => {
  for (const publisher of publishers) publisher.kill();
  try {
    session?.sim("game", "stop", game);
  } catch {
    // never started, or already gone
  }
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  for (const publisher of publishers.splice(0)) publisher.kill();
  try {
    session.sim("game", "stop", game);
  } catch {
    // not running
  }
  await session.control("reset", {});
});

/** The main page with every event it receives, payload and all, in order. */
async function mainPage() {
  const events = [];
  const main = await session.openPage("index.html", {
    prepare: (page) =>
      page.on("response", async (response) => {
        if (!response.url().startsWith(`${ipc}/events`)) return;
        try {
          for (const event of await response.json())
            events.push({ name: event.name, payload: JSON.parse(event.payload) });
        } catch {
          // a poll cut short when the page closes
        }
      }),
  });
  await loaded(main.page);
  await session.waitForWindow("main");
  return { ...main, events };
}

/** A command from inside the page as its transport sends it; a refusal comes back as its text. */
async function send(page, command, args) {
  return page.evaluate(
    async ([url, body]) => {
      const response = await fetch(url, {
        method: "POST",
        headers: { "X-Pelvaro-Window": "main" },
        body,
      });
      return { ok: response.ok, value: JSON.parse(await response.text()) };
    },
    [`${ipc}/${command}`, JSON.stringify(args)],
  );
}

/**
 * Like `until`, for the seconds a run takes: at most `seconds`; with `tick` the loop ticks each
 * round, as it would while a run records.
 */
async function waitLong(what, check, { seconds = 60, tick = false } = {}) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (tick) await session.control("tick", {});
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`never: ${what}`);
}

/** The fake game, running and seen by the loop; its process id. */
async function runningGame() {
  const pid = session.sim("game", "start", game);
  await session.control("tick", {});
  return pid;
}

function lastOf(events, name) {
  return events.filter((e) => e.name === name).at(-1)?.payload;
}

describe("a measurement of RTSS frames", () => {
  it("follows the run live, stops it on request and stores it with samples and chart", async () => {
    const pid = await runningGame();
    const main = await mainPage();
    const request = { exe: game, game: "Messlauf", source: "rtss", seconds: 60, delay: 0 };

    // Without RTSS the start is refused and nothing runs.
    assert.deepEqual(await send(main.page, "bench_start", request), {
      ok: false,
      value: "RivaTuner Statistics Server läuft nicht. Starte MSI Afterburner oder RTSS.",
    });
    assert.equal(await session.invoke(main.page, "bench_status"), null);

    const rtss = spawn(voktSim, ["--dir", path.join(session.folder, "sim"), "rtss", pid, "144"], {
      stdio: "ignore",
    });
    publishers.push(rtss);
    // The memory is there once the start is no longer refused for it.
    await until("RTSS publishes", async () => {
      const answer = await send(main.page, "bench_start", request);
      if (!answer.ok)
        assert.equal(
          answer.value,
          "RivaTuner Statistics Server läuft nicht. Starte MSI Afterburner oder RTSS.",
        );
      return answer.ok;
    });
    assert.deepEqual(await send(main.page, "bench_start", request), {
      ok: false,
      value: "Es läuft bereits eine Messung.",
    });

    // While it records the loop ticks at most a second apart; its snapshots become the samples.
    const recording = await waitLong(
      "frames are recorded for a second",
      async () => {
        const status = lastOf(main.events, "bench-status");
        return status?.phase === "recording" && status.frames > 0 && status.elapsed >= 1 && status;
      },
      { tick: true },
    );
    assert.equal(recording.game, "Messlauf");
    assert.equal(recording.source, "rtss");
    assert.equal(recording.total, 60);
    assert.ok(recording.fps > 100 && recording.fps < 200, `fps ${recording.fps}`);
    const tick = await session.control("tick", {});
    assert.ok(tick.sleepMs <= 1000, `the loop sleeps ${tick.sleepMs} ms`);
    assert.equal((await session.invoke(main.page, "bench_status")).phase, "recording");

    assert.equal(await session.invoke(main.page, "bench_stop", { discard: false }), null);
    const stored = await until("the run is stored", async () => lastOf(main.events, "bench-done"));
    assert.equal(await session.invoke(main.page, "bench_status"), null);
    assert.equal(stored.source, "rtss");
    assert.equal(stored.game, "Messlauf");
    assert.match(stored.name, /^Messlauf \d\d\.\d\d\.\d{4} \d\d:\d\d$/);
    assert.ok(stored.duration < 60, `duration ${stored.duration}`);
    assert.ok(stored.stats.frames > 0);
    const phases = main.events.filter((e) => e.name === "bench-status").map((e) => e.payload.phase);
    assert.equal(phases.at(-1), "saving");
    assert.ok(!main.events.some((e) => e.name === "bench-error"));

    const listed = (await session.invoke(main.page, "list_benchmarks")).find(
      (b) => b.id === stored.id,
    );
    assert.ok(listed, "the run is listed");
    assert.ok(listed.samples.length > 0);
    assert.ok(listed.samples.every((sample) => sample.t >= 0 && sample.t < stored.duration + 1));
    assert.equal(listed.stats.frames, stored.stats.frames);
    assert.ok(listed.conditions);
    const chart = await session.invoke(main.page, "benchmark_chart", { id: stored.id });
    assert.ok(chart.length > 0 && chart.length <= 400, `${chart.length} chart points`);
    assert.equal(chart[0].length, 3);
    // The browser reports each refused start it was sent; nothing else went wrong.
    assert.deepEqual(
      main.seen.errors.filter(
        (e) => !e.includes("status of 400 (Bad Request) (http://ipc.localhost/bench_start)"),
      ),
      [],
    );
  });
});

describe("a PresentMon capture", () => {
  it("runs the stand-in elevated for its time and stores what it wrote", async () => {
    session.sim("presentmon", "install");
    await runningGame();
    const main = await mainPage();
    assert.equal((await session.invoke(main.page, "app_info")).presentmon, true);

    assert.equal(
      await session.invoke(main.page, "bench_start", {
        exe: game,
        game: "Messlauf",
        source: "presentmon",
        seconds: 10,
        delay: 0,
      }),
      null,
    );
    // Its capture is timed: a stop does not cut it short.
    assert.equal(await session.invoke(main.page, "bench_stop", { discard: false }), null);
    // The loop keeps ticking while the runner scans the processes for PresentMon's end itself:
    // both scans share the one process table.
    const stored = await waitLong("the capture is stored", async () => lastOf(main.events, "bench-done"), {
      tick: true,
    });
    assert.equal(stored.source, "presentmon");
    assert.ok(stored.duration >= 10, `duration ${stored.duration}`);
    // The stand-in captures a game without RTSS at a steady 100 fps.
    assert.ok(stored.stats.frames >= 500, `${stored.stats.frames} frames`);
    assert.ok(Math.abs(stored.stats.avgFps - 100) < 1, `avg ${stored.stats.avgFps}`);
    assert.ok(!main.events.some((e) => e.name === "bench-error"));

    const listed = (await session.invoke(main.page, "list_benchmarks")).find(
      (b) => b.id === stored.id,
    );
    assert.ok(listed, "the capture is listed");
    assert.ok(listed.samples.length > 0);
    const chart = await session.invoke(main.page, "benchmark_chart", { id: stored.id });
    assert.ok(chart.length > 0 && chart.length <= 400, `${chart.length} chart points`);
    assert.deepEqual(main.seen.errors, []);
  });
});
