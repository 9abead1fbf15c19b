import { Badge, Button, Icon, LiveText, formatDateTime, formatNumber, formatSize } from "../../kit";
import type { ProgramClass } from "../../records";
import type { ProcessGroup } from "./processGroups";

interface ProcessGroupRowsProps {
  group: ProcessGroup;
  open: boolean;
  toggle: () => void;
  /** This group's program is being closed. */
  closing: boolean;
  close: () => void;
  assign: () => void;
}

function ClassBadge({ kind, note }: { kind: ProgramClass; note: string }) {
  const badge =
    kind === "known" ? (
      <Badge tone="accent">Bekannt</Badge>
    ) : kind === "unknown" ? (
      <Badge tone="warn">Unbekannt</Badge>
    ) : (
      <Badge tone="muted" icon="lock">
        Geschützt
      </Badge>
    );
  return <span title={note}>{badge}</span>;
}

function percent(cpu: number | null): string {
  return `${formatNumber(cpu, 1)} %`;
}

function started(seconds: number | null): string {
  return seconds !== null && seconds > 0 ? formatDateTime(seconds * 1000) : "–";
}

// Narrower gaps while the window is narrow leave the names more room.
const cell = "px-2 py-2 xl:px-3";

/** The CPU, memory and start cells of a group's or a process's row. */
function LoadCells({
  cpu,
  memory,
  since,
}: {
  cpu: number | null;
  memory: number;
  since: number | null;
}) {
  const right = `${cell} text-right whitespace-nowrap`;
  return (
    <>
      <td className={right}>
        <LiveText>{percent(cpu)}</LiveText>
      </td>
      <td className={right}>
        <LiveText>{formatSize(memory)}</LiveText>
      </td>
      <td className={right}>{started(since)}</td>
    </>
  );
}

/** One group's row, and below it its processes while it is opened. */
export function ProcessGroupRows({
  group,
  open,
  toggle,
  closing,
  close,
  assign,
}: ProcessGroupRowsProps) {
  return (
    <tbody className="border-t border-border">
      <tr>
        {/* The name column takes what the others leave and cuts long names, so that the action
            buttons fit at the window's smallest width. */}
        <td className={`${cell} w-full max-w-0`}>
          <button
            type="button"
            aria-expanded={open}
            onClick={toggle}
            className="flex max-w-full min-w-0 items-center gap-2 text-left"
          >
            <span className={`shrink-0 text-muted transition-transform ${open ? "rotate-90" : ""}`}>
              <Icon name="chevron" size={16} />
            </span>
            <span className="truncate font-medium" title={group.app}>
              {group.app}
            </span>
            {group.items.length > 1 && (
              <span className="shrink-0 text-[13px] text-muted">
                <LiveText>{String(group.items.length)}</LiveText>
              </span>
            )}
          </button>
        </td>
        <td className={`${cell} whitespace-nowrap`}>
          <ClassBadge kind={group.class} note={group.note} />
        </td>
        <LoadCells cpu={group.cpu} memory={group.memory} since={group.since} />
        <td className={`${cell} text-right`}>
          {group.class !== "protected" && (
            <div className="flex justify-end gap-1.5">
              <Button small onClick={assign}>
                Zu Profil
              </Button>
              <Button small busy={closing} onClick={close}>
                Beenden
              </Button>
            </div>
          )}
        </td>
      </tr>
      {open &&
        group.items.map((p) => (
          <tr key={p.pid} className="text-[13px] text-muted">
            <td className={`${cell} max-w-0 pl-10`}>
              <span className="selectable block truncate text-text" title={p.name}>
                {p.name}
              </span>
            </td>
            <td className={`${cell} whitespace-nowrap`}>{`PID ${String(p.pid)}`}</td>
            <LoadCells cpu={p.cpu} memory={p.memory} since={p.startedAt} />
            <td className={cell} />
          </tr>
        ))}
    </tbody>
  );
}
