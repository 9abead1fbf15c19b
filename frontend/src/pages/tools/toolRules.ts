import type { NoticeTone } from "../../kit";
import type { CheckedInstaller, DownloadProgress, ToolOffer, ToolListEntry } from "../../records";

export type ToolAction = "load" | "install" | "find";

/** What the install dialog knows besides the tool's status. */
export interface DialogState {
  offer: ToolOffer | null;
  /** Why the vendor's source gave no offer, until it is asked again. */
  offerFailure: string | null;
  action: ToolAction | null;
  started: boolean;
}

export type BodyCase =
  "installed" | "started" | "ready" | "browser" | "offer" | "offerFailed" | "asking";
export type FooterCase = "close" | "install" | "browser" | "cancel" | "retry" | "download";

/** The first case that applies decides the dialog's body. */
export function bodyCase(tool: ToolListEntry, state: DialogState): BodyCase {
  if (tool.installed) return "installed";
  if (state.started) return "started";
  if (tool.ready) return "ready";
  if (tool.viaBrowser) return "browser";
  if (state.offer) return "offer";
  if (state.offerFailure !== null) return "offerFailed";
  return "asking";
}

/** The first case that applies decides the dialog's buttons. */
export function footerCase(tool: ToolListEntry, state: DialogState): FooterCase {
  if (state.started || tool.installed) return "close";
  if (tool.ready) return "install";
  if (tool.viaBrowser) return "browser";
  if (state.action === "load") return "cancel";
  if (state.offer === null && state.offerFailure !== null) return "retry";
  return "download";
}

/** How the check of an installer reads, and in which tone. */
export function checkNotice(ready: CheckedInstaller): [NoticeTone, string] {
  const tone: NoticeTone = ready.signer !== null || ready.hash_confirmed ? "ok" : "warn";
  if (ready.signer === null)
    return [
      tone,
      ready.hash_confirmed
        ? "Die Datei ist nicht signiert, ihre Prüfsumme stimmt aber mit der des Herstellers überein."
        : "Die Datei ist nicht signiert.",
    ];
  const signed = `Die Datei ist gültig signiert von ${ready.signer}.`;
  return [
    tone,
    ready.hash_confirmed ? `${signed} Auch die Prüfsumme des Herstellers stimmt.` : signed,
  ];
}

/** The download's progress of this tool; every other tool's is someone else's. */
export function progressFor(id: string, payload: unknown): DownloadProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const progress = payload as Partial<DownloadProgress>;
  if (progress.id !== id || typeof progress.done !== "number") return null;
  return {
    id,
    done: progress.done,
    total: typeof progress.total === "number" ? progress.total : null,
  };
}

/** The meter's share: nothing without a known total. */
export function progressPercent(progress: DownloadProgress | null): number {
  if (!progress || progress.total === null || progress.total <= 0) return 0;
  return (100 * progress.done) / progress.total;
}
