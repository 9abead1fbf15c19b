// Program usage of a run for the analysis result's tests.
import type { AppUsage } from "../../records";

export function usage(app: string, fields: Partial<AppUsage> = {}): AppUsage {
  return {
    app,
    exe: `${app.toLowerCase().replace(/[^a-z0-9]/g, "")}.exe`,
    class: "known",
    note: "",
    cpuAvg: 1,
    cpuMax: 2,
    memoryAvg: 200 * 2 ** 20,
    memoryMax: 300 * 2 ** 20,
    processes: 1,
    ...fields,
  };
}
