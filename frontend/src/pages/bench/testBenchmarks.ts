// Small stored runs for the benchmarks page's tests.
import type { Benchmark, Sample, Stats } from "../../records";

export function stats(fields: Partial<Stats> = {}): Stats {
  return {
    frames: 6000,
    avgFps: 100,
    low1: 80,
    low01: 70,
    minFps: 60,
    maxFps: 140,
    frametimeAvg: 10,
    frametimeP99: 14,
    longest: 20,
    ...fields,
  };
}

export function sample(t: number, fields: Partial<Sample> = {}): Sample {
  return { t, cpu: 40, ramGb: 8, gpu: 70, cpuTemp: 60, gpuTemp: 65, ...fields };
}

export function benchmark(id: string, fields: Partial<Benchmark> = {}): Benchmark {
  return {
    id,
    name: `Messung ${id}`,
    createdAt: "2026-12-20T18:30:00Z",
    game: "Spiel",
    profileId: null,
    profileName: null,
    source: "rtss",
    duration: 60,
    stats: stats(),
    samples: [sample(0), sample(1)],
    conditions: null,
    notes: "",
    apps: [],
    findings: [],
    ...fields,
  };
}
