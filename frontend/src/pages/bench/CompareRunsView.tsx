import type { Benchmark } from "../../records";

/** One stored run against another; `list` holds the runs without system analyses, newest first. */
export function CompareRunsView(props: { list: Benchmark[] }) {
  return <div data-runs={props.list.length} />;
}
