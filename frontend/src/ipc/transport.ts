import { viewForHash } from "../views/view";

declare global {
  interface Window {
    /** The shell calls this in the real window to hand over one event. */
    __PELVARO_EVENT__?: (name: string, payloadJson: string) => void;
  }
}

/** The shell's fallback origin for IPC outside the webview; the content security policy names it. */
export const kFallbackOrigin = "http://ipc.localhost";

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** True inside the program's own window, where the ipc: scheme exists. */
export function inWebview(): boolean {
  return window.location.protocol === "pelvaro:";
}

/**
 * The window this page stands for. The webview knows it by itself; elsewhere the address says it:
 * "?label=overlay", or the same hash that picks the view.
 */
export function windowLabel(search: string, hash: string): string {
  return new URLSearchParams(search).get("label") ?? viewForHash(hash);
}

export function commandUrl(command: string, webview: boolean): string {
  const path = encodeURIComponent(command);
  return webview ? `ipc://localhost/${path}` : `${kFallbackOrigin}/${path}`;
}

/** What a refused call rejects with: the text the program sent, as it sent it. */
export function refusalText(body: string): string {
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === "string" ? value : body;
  } catch {
    return body;
  }
}

function currentLabel(): string {
  return windowLabel(window.location.search, window.location.hash);
}

/** Calls one command; resolves with its JSON result, rejects with its error text. */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const webview = inWebview();
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  // In the webview the shell learns the window from the view itself, never from the page.
  if (!webview) headers["X-Pelvaro-Window"] = currentLabel();
  const response = await fetch(commandUrl(command, webview), {
    method: "POST",
    headers,
    body: JSON.stringify(args),
  });
  const body = await response.text();
  if (!response.ok) {
    // Pages show the program's text as it stands, so the text itself is the rejection.
    // eslint-disable-next-line @typescript-eslint/only-throw-error
    throw refusalText(body);
  }
  return JSON.parse(body) as T;
}

const handlers = new Map<string, Set<EventHandler>>();

/** Hands one event to this page's listeners; a payload that is not JSON reaches nobody. */
export function deliverEvent(name: string, payloadJson: string): void {
  const listeners = handlers.get(name);
  if (!listeners) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    return;
  }
  for (const handler of [...listeners]) handler(payload);
}

let polling = false;

// Outside the webview the test host holds each window's events until the page asks for them.
async function pollEvents(label: string): Promise<void> {
  let after = 0;
  for (;;) {
    try {
      const response = await fetch(
        `${kFallbackOrigin}/events?label=${encodeURIComponent(label)}&after=${String(after)}`,
      );
      if (!response.ok) throw new Error(response.statusText);
      const batch = (await response.json()) as { seq: number; name: string; payload: string }[];
      for (const event of batch) {
        after = Math.max(after, event.seq);
        deliverEvent(event.name, event.payload);
      }
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
}

function startReceiving(): void {
  if (inWebview()) {
    window.__PELVARO_EVENT__ = deliverEvent;
  } else if (!polling) {
    polling = true;
    void pollEvents(currentLabel());
  }
}

/** Subscribes to one of the program's events; resolves with the function that ends it. */
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  startReceiving();
  let listeners = handlers.get(event);
  if (!listeners) {
    listeners = new Set();
    handlers.set(event, listeners);
  }
  listeners.add(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" } });
  } catch (error) {
    listeners.delete(handler);
    throw error;
  }
  return () => {
    handlers.get(event)?.delete(handler);
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}
