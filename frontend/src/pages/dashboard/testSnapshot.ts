// A snapshot of a plain gaming PC and an analysis program for the dashboard's tests.
import type { DiskInfo, GpuInfo, Snapshot, ToolStatus } from "../../records";

const GiB = 2 ** 30;

export function gpu(fields: Partial<GpuInfo> = {}): GpuInfo {
  return {
    name: "NVIDIA GeForce RTX 4070",
    driver: "566.36",
    usage: 41,
    temperature: 63,
    clockMhz: 2475,
    memoryUsed: 3.5 * GiB,
    memoryTotal: 12 * GiB,
    reason: null,
    ...fields,
  };
}

export function disk(mount: string, total: number, free: number, label = ""): DiskInfo {
  return { mount, label, total, free, removable: false };
}

export function snapshot(fields: Partial<Snapshot> = {}): Snapshot {
  return {
    at: Date.parse("2026-12-26T10:00:00Z"),
    cpu: {
      name: "AMD Ryzen 7 7800X3D 8-Core Processor",
      cores: 8,
      threads: 16,
      usage: 23.4,
      busiestCore: 71.6,
      temperature: null,
      temperatureSource: null,
    },
    gpus: [gpu()],
    memoryUsed: 10.5 * GiB,
    memoryTotal: 16 * GiB,
    disks: [disk("C:\\", 500 * GiB, 120 * GiB, "System")],
    processCount: 212,
    backgroundCpu: 6.2,
    backgroundMemory: 2.6 * GiB,
    top: [],
    os: "Windows 11 Pro 23H2",
    uptime: 90_061,
    ...fields,
  };
}

export function tool(fields: Partial<ToolStatus> = {}): ToolStatus {
  return {
    id: "hwinfo",
    name: "HWiNFO64",
    description: "",
    features: [],
    publisher: "",
    page: "",
    hint: "",
    viaBrowser: false,
    installed: false,
    running: false,
    parts: [],
    ready: null,
    ...fields,
  };
}
