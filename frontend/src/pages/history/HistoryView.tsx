import { useState } from "react";
import { api } from "../../api";
import { SessionDetailDialog } from "../../app/dialogs/SessionDetailDialog";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Badge, Button, Card, EmptyState, Page, Spinner } from "../../kit";
import type { Session, SessionReport } from "../../records";
import { sessionBadge, sessionTimes } from "./historyRules";

function SessionRow({ session, open }: { session: Session; open: () => Promise<void> }) {
  const [opening, setOpening] = useState(false);
  const [text, tone] = sessionBadge(session.status);
  const details = async () => {
    setOpening(true);
    await open();
    setOpening(false);
  };
  return (
    <li className="flex items-center gap-3 py-3" data-testid="session-row">
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium" title={session.profileName}>
          {session.profileName}
        </div>
        <div className="text-[13px] text-muted">{sessionTimes(session)}</div>
      </div>
      <Badge tone={tone}>{text}</Badge>
      <Button small busy={opening} onClick={() => void details()}>
        Details
      </Button>
    </li>
  );
}

/** Every activation with what it changed and how its restore went. */
export function HistoryView() {
  const { active, run } = useStore();
  // The list follows the active session: activating, deactivating or restoring reloads it.
  const [sessions, reloadSessions] = usePolling(
    () => api.sessions(),
    [active?.session.id, active?.session.status],
  );
  const [report, setReport] = useState<SessionReport | null>(null);

  const open = async (id: string) => {
    const read = await run(api.sessionReport(id));
    if (read) setReport(read);
  };

  let body;
  if (sessions === undefined)
    body = (
      <div className="flex justify-center py-8">
        <Spinner />
      </div>
    );
  else if (sessions.length === 0)
    body = (
      <Card>
        <EmptyState
          icon="history"
          title="Noch keine Aktivierungen"
          text="Sobald du ein Profil aktivierst, steht hier, was geändert und wieder zurückgesetzt wurde."
        />
      </Card>
    );
  else
    body = (
      <Card>
        <ul className="-my-3 flex flex-col divide-y divide-border">
          {sessions.map((session) => (
            <SessionRow key={session.id} session={session} open={() => open(session.id)} />
          ))}
        </ul>
      </Card>
    );

  return (
    <Page
      title="Verlauf"
      intro="Jede Aktivierung mit allen Änderungen, Ausgangswerten und Ergebnissen."
    >
      {body}
      {report !== null && (
        <SessionDetailDialog
          report={report}
          onClose={() => {
            setReport(null);
            void reloadSessions();
          }}
        />
      )}
    </Page>
  );
}
