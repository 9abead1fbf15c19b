/**
 * Settings changes saved one after another. Each one is merged over the record the one before it
 * left, so a switch flipped while a number is still being saved keeps both changes; a change whose
 * save failed is not carried into the next.
 */
export class PatchQueue<S extends object> {
  private latest: S | null = null;
  private tail: Promise<unknown> = Promise.resolve();

  /** `saved` hears of every record that was stored. */
  constructor(private readonly saved: (record: S) => void) {}

  /** The latest record: loaded at start or sent by the program since. */
  set(record: S): void {
    this.latest = record;
  }

  /** Resolves whether the change was stored; false at once while nothing is loaded. */
  patch(partial: Partial<S>, save: (record: S) => Promise<boolean>): Promise<boolean> {
    if (this.latest === null) return Promise.resolve(false);
    const done = this.tail.then(async () => {
      if (this.latest === null) return false;
      const merged: S = { ...this.latest, ...partial };
      const ok = await save(merged).catch(() => false);
      if (ok) {
        this.latest = merged;
        this.saved(merged);
      }
      return ok;
    });
    this.tail = done;
    return done;
  }
}
