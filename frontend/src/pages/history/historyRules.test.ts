import { describe, expect, it } from "vitest";
import type { ResultLine, Session } from "../../records";
import {
  canReset,
  itemsToReset,
  notOverwritten,
  resultNotice,
  sessionBadge,
  sessionTimes,
  splitOrigins,
} from "./historyRules";
import { origin } from "./testOrigins";

const session = (fields: Partial<Session>): Session => ({
  id: "s1",
  profileId: "p1",
  profileName: "Gaming",
  startedAt: "2026-12-26T10:00:00+01:00",
  endedAt: null,
  trigger: "Von Hand",
  status: "active",
  ...fields,
});

const line = (ok: boolean): ResultLine => ({ title: "x", ok, message: ok ? "" : "Nein." });

describe("the history list", () => {
  it.each([
    ["active", "Aktiv", "accent"],
    ["restored", "Zurückgesetzt", "ok"],
    ["partial", "Offene Punkte", "warn"],
    ["weird", "", "warn"],
  ])("status %s shows %o", (status, text, tone) => {
    expect(sessionBadge(status)).toEqual([text, tone]);
  });

  it.each([
    [session({}), "26.12.2026, 10:00, Von Hand"],
    [
      session({ endedAt: "2026-12-26T12:30:00+01:00", trigger: "Spielstart" }),
      "26.12.2026, 10:00 bis 26.12.2026, 12:30, Spielstart",
    ],
  ])("times of %o", (s, text) => {
    expect(sessionTimes(s)).toBe(text);
  });
});

describe("resetting everything", () => {
  const split = splitOrigins([
    origin("own"),
    origin("left", { foreign: true }),
    origin("ticked", { foreign: true }),
  ]);

  it("resets own items always and foreign ones only when ticked", () => {
    expect(split.own.map((i) => i.ref)).toEqual(["own"]);
    expect(split.foreign.map((i) => i.ref)).toEqual(["left", "ticked"]);
    expect(itemsToReset(split, ["ticked"]).map((i) => i.ref)).toEqual(["own", "ticked"]);
  });

  it.each([
    ["origins still loading", false, 3, true, false],
    ["nothing to reset, no profile", true, 0, false, false],
    ["nothing to reset, a profile to deactivate", true, 0, true, true],
    ["something to reset", true, 1, false, true],
  ])("%s", (_, loaded, count, profileActive, enabled) => {
    expect(canReset(loaded, count, profileActive)).toBe(enabled);
  });

  it.each([
    [[line(true), line(false)], 0, "bad", /^Ein Punkt ließ sich nicht zurücksetzen\. Die/],
    [[line(false), line(false), line(false)], 0, "bad", /^3 Punkte ließen sich nicht/],
    [[line(true)], 1, "ok", /^Alle ausgewählten Einstellungen stehen wieder/],
    [[line(true)], 0, "ok", /^Alle von Pelvaro geänderten Einstellungen stehen wieder/],
    [[], 0, "ok", /^Alle von Pelvaro geänderten/],
  ])("results %o with %d foreign left", (results, foreignOpen, tone, text) => {
    const [gotTone, gotText] = resultNotice(results, foreignOpen);
    expect(gotTone).toBe(tone);
    expect(gotText).toMatch(text);
  });

  it("names what was left alone", () => {
    expect(notOverwritten([origin("a"), origin("b", { title: "Maus" })])).toBe(
      "Nicht überschrieben, weil anderswo geändert: Einstellung a, Maus.",
    );
  });
});
