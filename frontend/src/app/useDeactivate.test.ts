import { describe, expect, it } from "vitest";
import { report, reportItem } from "./testing";
import { deactivationOutcome } from "./useDeactivate";

describe("what a deactivation's answer calls for", () => {
  it.each([
    ["a clean restore", report("restored", [reportItem(1, "restored")]), "restored"],
    ["kept values only", report("restored", [reportItem(1, "kept")]), "restored"],
    ["a value changed meanwhile", report("partial", [reportItem(1, "conflict")]), "report"],
    ["an undo that failed", report("partial", [reportItem(1, "restore_failed")]), "report"],
    [
      "an open item, whatever the status",
      report("restored", [reportItem(1, "conflict")]),
      "report",
    ],
    ["no profile active any more", null, "none"],
  ])("%s", (_, answer, outcome) => {
    expect(deactivationOutcome(answer)).toBe(outcome);
  });
});
