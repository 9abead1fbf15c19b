// Small records for the profile page's tests.
import type { ImportPreview, MeasureStatus, ProcessEntry, Profile } from "../../records";
import { profileTemplate } from "./profileRules";

export function profile(fields: Partial<Profile> = {}): Profile {
  return {
    ...profileTemplate(),
    id: "p1",
    name: "Gaming",
    createdAt: "2026-12-20T10:00:00+01:00",
    updatedAt: "2026-12-20T10:00:00+01:00",
    ...fields,
  };
}

export function process(name: string, fields: Partial<ProcessEntry> = {}): ProcessEntry {
  return {
    pid: 100,
    name,
    app: name.replace(/\.exe$/i, ""),
    memory: 1000,
    class: "known",
    note: "",
    parent: null,
    cpu: 0,
    startedAt: 0,
    ...fields,
  };
}

export function measure(id: string, fields: Partial<MeasureStatus> = {}): MeasureStatus {
  return {
    id,
    title: `Maßnahme ${id}`,
    category: "windows",
    description: "",
    effect: `Wirkung ${id}`,
    risk: "low",
    admin: false,
    reboot: false,
    depends: [],
    current: "Aus",
    recommended: "Ein",
    optimized: false,
    unavailable: null,
    changed: false,
    open: null,
    byProfile: false,
    profiles: [],
    ...fields,
  };
}

export function preview(fields: Partial<ImportPreview> = {}): ImportPreview {
  return {
    profile: profile({ id: "" }),
    existing: null,
    identical: false,
    warnings: [],
    ...fields,
  };
}
