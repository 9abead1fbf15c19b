import { useState } from "react";
import { api } from "../../api";
import { Badge, Button, Icon, Notice } from "../../kit";
import type { SessionReport } from "../../records";
import { useStore } from "../storeContext";
import { needsDecision, reportSummary, statusLabel } from "./statusLabels";

interface SessionReportListProps {
  report: SessionReport;
  onReport: (report: SessionReport) => void;
}

/** A session's items with their outcome, and the decisions the user still has to make. */
export function SessionReportList({ report, onReport }: SessionReportListProps) {
  const { run, reload } = useStore();
  const [resolving, setResolving] = useState<number | null>(null);
  const [tone, summary] = reportSummary(report);

  async function resolve(id: number, force: boolean) {
    setResolving(id);
    try {
      const next = await run(api.resolveItem(id, force));
      if (next) {
        onReport(next);
        await reload();
      }
    } finally {
      setResolving(null);
    }
  }

  return (
    <div className="flex flex-col gap-3">
      <Notice tone={tone}>{summary}</Notice>
      <ul className="flex flex-col divide-y divide-border">
        {report.items.map((item) => {
          const [label, badgeTone] = statusLabel(item.status);
          return (
            <li key={item.id} className="flex flex-col gap-1 py-2.5" data-testid="report-item">
              <div className="flex items-center gap-2">
                <span className="min-w-0 flex-1 font-medium">{item.title}</span>
                <Badge tone={badgeTone}>{label}</Badge>
              </div>
              <div className="flex items-center gap-1.5 text-[13px] text-muted">
                <span>{item.before}</span>
                <Icon name="chevron" size={14} />
                <span>{item.after}</span>
              </div>
              {item.message !== "" && (
                <p className="selectable text-[13px] text-muted">{item.message}</p>
              )}
              {needsDecision(item.status) && (
                <div className="flex flex-wrap gap-2 pt-1">
                  <Button
                    small
                    disabled={resolving !== null}
                    onClick={() => void resolve(item.id, true)}
                  >
                    Ursprünglichen Wert setzen
                  </Button>
                  <Button
                    small
                    kind="ghost"
                    disabled={resolving !== null}
                    onClick={() => void resolve(item.id, false)}
                  >
                    Aktuellen Wert behalten
                  </Button>
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
