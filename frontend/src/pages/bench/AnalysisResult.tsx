import type { Benchmark } from "../../records";

/** What ran during a measurement and what the user can do about it. */
export function AnalysisResult(props: { b: Benchmark }) {
  return <div data-run={props.b.id} />;
}
