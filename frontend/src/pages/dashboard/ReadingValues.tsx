import { Spinner } from "../../kit";

/** What a card shows until the first snapshot or list arrives. */
export function ReadingValues() {
  return (
    <div className="flex items-center gap-2 py-2 text-muted">
      <Spinner />
      <span>Werte werden gelesen …</span>
    </div>
  );
}
