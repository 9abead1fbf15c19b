import type { Toast, ToastTone } from "./storeContext";

export const maxToasts = 4;
export const toastMs: Record<ToastTone, number> = { ok: 4500, bad: 9000 };

/** The stack with one more toast; a fifth pushes out the oldest. */
export function pushToast(toasts: readonly Toast[], toast: Toast): Toast[] {
  return [...toasts, toast].slice(-maxToasts);
}

/** Numbers the toasts of one window and holds their timers until the window goes. */
export class ToastTimers {
  private next = 1;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  nextId(): number {
    return this.next++;
  }

  after(ms: number, then: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      then();
    }, ms);
    this.timers.add(timer);
  }

  clear(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
