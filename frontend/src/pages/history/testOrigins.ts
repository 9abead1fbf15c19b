// Small records for the history page's tests.
import type { OriginItem } from "../../records";

export function origin(ref: string, fields: Partial<OriginItem> = {}): OriginItem {
  return {
    ref,
    title: `Einstellung ${ref}`,
    current: "Aus",
    original: "An",
    foreign: false,
    admin: false,
    reboot: false,
    ...fields,
  };
}
