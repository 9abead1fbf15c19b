import type { Benchmark } from "../../records";

export interface BenchmarkDetailDialogProps {
  b: Benchmark;
  onClose: () => void;
  /** After a successful save; the page reloads its list. */
  onSaved: () => void;
}

/** One stored run: its figures, charts, test conditions and what the analysis found. */
export function BenchmarkDetailDialog(props: BenchmarkDetailDialogProps) {
  return <div data-run={props.b.id} />;
}
