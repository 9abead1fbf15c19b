import type { PageProps } from "../../app/pages";
import { Page } from "../../kit";

/** The benchmarks page: measurements, system analyses, stored runs and their comparisons. */
export function BenchmarksView(props: Pick<PageProps, "go">) {
  return <Page title="Benchmarks">{typeof props.go}</Page>;
}
