export type ViewName = "main" | "overlay" | "prompt";

/** All windows load the same document; the address suffix picks what it shows. */
export function viewForHash(hash: string): ViewName {
  switch (hash) {
    case "#overlay":
      return "overlay";
    case "#prompt":
      return "prompt";
    default:
      return "main";
  }
}
