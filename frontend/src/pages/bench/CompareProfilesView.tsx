import type { Benchmark } from "../../records";

/** The runs of one profile against another's; `list` as for CompareRunsView. */
export function CompareProfilesView(props: { list: Benchmark[] }) {
  return <div data-runs={props.list.length} />;
}
