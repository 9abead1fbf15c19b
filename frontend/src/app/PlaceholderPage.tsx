import { EmptyState, Page } from "../kit";
import type { Route } from "./routes";

/** A page whose content is not there yet. */
export function PlaceholderPage({ route }: { route: Route }) {
  return (
    <Page title={route.label}>
      <EmptyState
        icon={route.icon}
        title="Diese Seite kommt bald."
        text="Pelvaro wird gerade um diesen Bereich erweitert."
      />
    </Page>
  );
}
