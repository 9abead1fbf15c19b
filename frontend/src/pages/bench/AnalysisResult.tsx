import { useState, type ReactNode } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { useCloseProgram } from "../../app/useCloseProgram";
import { useMeasureToggle, type MeasureChange } from "../../app/useMeasureToggle";
import { usePolling } from "../../app/usePolling";
import {
  Badge,
  Button,
  Notice,
  RiskBadge,
  Spinner,
  Switch,
  formatNumber,
  formatSize,
} from "../../kit";
import type {
  AppUsage,
  AutostartEntry,
  Benchmark,
  MeasureStatus,
  PickedProgram,
  ProcessEntry,
  ProgramClass,
} from "../../records";
import { AssignToProfileDialog } from "../profiles/AssignToProfileDialog";
import {
  autostartFor,
  barScale,
  findingTone,
  isClosable,
  isHeavy,
  isRunning,
  shownPrograms,
} from "./detailRules";

// How often the running programs are read while the result is open.
const processesMs = 3000;

function Heading({ title, action }: { title: string; action?: ReactNode }) {
  return (
    <header className="flex flex-wrap items-center gap-2">
      <h3 className="font-display text-[15px] font-semibold">{title}</h3>
      {action !== undefined && <div className="ml-auto">{action}</div>}
    </header>
  );
}

function percent(value: number): string {
  return `${formatNumber(value, 1)} %`;
}

function ClassBadge({ kind }: { kind: string }) {
  if (kind === "unknown") return <Badge tone="warn">Unbekannt</Badge>;
  if (kind === "game") return <Badge tone="ok">Spiel</Badge>;
  if (kind === "protected")
    return (
      <Badge tone="muted" icon="lock">
        Geschützt
      </Badge>
    );
  return null;
}

interface ProgramActions {
  processes: ProcessEntry[] | undefined;
  entries: AutostartEntry[] | undefined;
  close: (app: AppUsage) => void;
  closing: string;
  assign: (app: AppUsage) => void;
  change: MeasureChange;
  switching: string;
}

function Actions({ app, ...a }: { app: AppUsage } & ProgramActions) {
  const entry = a.entries && autostartFor(app.app, a.entries);
  return (
    <div className="flex flex-wrap items-center justify-end gap-x-2 gap-y-1.5">
      <Button
        small
        kind="ghost"
        onClick={() => {
          a.assign(app);
        }}
      >
        Zu Profil
      </Button>
      {a.processes !== undefined &&
        (isRunning(app.exe, a.processes) ? (
          <Button
            small
            busy={a.closing === app.app}
            onClick={() => {
              a.close(app);
            }}
          >
            Beenden
          </Button>
        ) : (
          <span className="text-[13px] whitespace-nowrap text-muted">Läuft nicht mehr</span>
        ))}
      {entry !== undefined && (
        <span className="flex items-center gap-2 text-[13px] text-muted">
          Autostart
          {a.switching === entry.id ? (
            <Spinner />
          ) : (
            <Switch
              on={entry.enabled}
              label={`${app.app} mit Windows starten`}
              // Switching the autostart off is the optimisation, so the measure goes "on".
              onChange={(enabled) => {
                void a.change(entry.id, entry.name, !enabled);
              }}
            />
          )}
        </span>
      )}
    </div>
  );
}

function ProgramRow({ app, scale, ...actions }: { app: AppUsage; scale: number } & ProgramActions) {
  const cell = "px-2 py-2 align-top first:pl-0 last:pr-0";
  const bar = Math.min(100, (Math.max(0, app.cpuAvg) / scale) * 100);
  return (
    <tr className="border-t border-border">
      <td className={`${cell} min-w-44`}>
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="font-medium break-words">{app.app}</span>
          <ClassBadge kind={app.class} />
        </div>
        {app.processes > 1 && (
          <div className="text-[13px] text-muted">{`${String(app.processes)} Prozesse`}</div>
        )}
        {app.note !== "" && <div className="text-[13px] text-muted">{app.note}</div>}
      </td>
      <td className={`${cell} text-right whitespace-nowrap`}>
        {percent(app.cpuAvg)}
        <div className="mt-1 h-1.5 w-16 overflow-hidden rounded-full bg-border/60">
          <div
            data-testid="cpu-bar"
            className={`h-full rounded-full ${isHeavy(app) ? "bg-warn" : "bg-accent"}`}
            style={{ width: `${String(bar)}%` }}
          />
        </div>
      </td>
      <td className={`${cell} text-right whitespace-nowrap`}>{percent(app.cpuMax)}</td>
      <td className={`${cell} text-right whitespace-nowrap`}>{formatSize(app.memoryAvg)}</td>
      <td className={cell}>{isClosable(app) && <Actions app={app} {...actions} />}</td>
    </tr>
  );
}

function ProgramTable({ apps, ...actions }: { apps: AppUsage[] } & ProgramActions) {
  const [all, setAll] = useState(false);
  const { shown, toggle } = shownPrograms(apps, all);
  const scale = barScale(shown);
  const head = "px-2 py-2 font-medium first:pl-0 last:pr-0";
  return (
    <section className="flex flex-col gap-2">
      <Heading
        title="Programme während der Messung"
        action={
          toggle && (
            <Button
              small
              kind="ghost"
              onClick={() => {
                setAll(!all);
              }}
            >
              {all ? "Nur beendbare zeigen" : "Auch Spiel und Windows zeigen"}
            </Button>
          )
        }
      />
      {shown.length === 0 ? (
        <p className="text-muted">Neben Windows und dem Spiel lief nichts Nennenswertes.</p>
      ) : (
        <div className="overflow-x-auto">
          <table className="w-full border-collapse text-left">
            <thead className="text-[13px] text-muted">
              <tr>
                <th scope="col" className={head}>
                  Programm
                </th>
                <th scope="col" className={`${head} text-right whitespace-nowrap`}>
                  CPU Ø
                </th>
                <th scope="col" className={`${head} text-right whitespace-nowrap`}>
                  CPU max.
                </th>
                <th scope="col" className={`${head} text-right whitespace-nowrap`}>
                  RAM Ø
                </th>
                <th scope="col" className={`${head} text-right`}>
                  Was du tun kannst
                </th>
              </tr>
            </thead>
            <tbody>
              {shown.map((app) => (
                <ProgramRow key={`${app.app}\n${app.exe}`} app={app} scale={scale} {...actions} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

function OpenMeasures({
  measures,
  change,
  switching,
}: {
  measures: MeasureStatus[] | undefined;
  change: MeasureChange;
  switching: string;
}) {
  let body;
  if (measures === undefined) body = <Spinner />;
  else {
    const open = measures.filter((m) => !m.optimized && m.unavailable === null);
    body =
      open.length === 0 ? (
        <p className="text-muted">
          Alle Maßnahmen, die auf diesem PC möglich sind, sind schon gesetzt.
        </p>
      ) : (
        <ul className="flex flex-col">
          {open.map((m) => (
            <li
              key={m.id}
              className="flex flex-wrap items-center gap-3 border-t border-border py-2.5 first:border-t-0"
            >
              <div className="min-w-0 flex-1 basis-64">
                <div className="flex flex-wrap items-center gap-1.5">
                  <span className="font-medium">{m.title}</span>
                  <RiskBadge risk={m.risk} />
                  {m.admin && <Badge icon="admin">Braucht Adminrechte</Badge>}
                  {m.reboot && <Badge tone="warn">Wirkt nach Neustart</Badge>}
                </div>
                <p className="text-[13px] text-muted">{m.effect}</p>
                <p className="text-[13px]">{`Jetzt ${m.current}, empfohlen ${m.recommended}`}</p>
              </div>
              <Button
                small
                busy={switching === m.id}
                disabled={m.byProfile}
                onClick={() => void change(m.id, m.title, true, m)}
              >
                Ändern
              </Button>
            </li>
          ))}
        </ul>
      );
  }
  return (
    <section className="flex flex-col gap-2">
      <Heading title="Einstellungen, die noch offen sind" />
      {body}
    </section>
  );
}

/** What ran during a measurement and what the user can do about it. */
export function AnalysisResult({ b }: { b: Benchmark }) {
  const { run, toast } = useStore();
  const [processes, reloadProcesses] = usePolling(() => api.processes(), [], processesMs);
  const [entries, reloadEntries] = usePolling(() => api.autostartEntries(), []);
  const [measures, reloadMeasures] = usePolling(() => api.measures(), []);
  const [change, switching] = useMeasureToggle(() =>
    Promise.all([reloadMeasures(), reloadEntries()]),
  );
  const [closeProgram, closing] = useCloseProgram();
  const [assigning, setAssigning] = useState<PickedProgram | null>(null);
  const [exporting, setExporting] = useState(false);

  const picked = (app: AppUsage): PickedProgram => ({
    name: app.app,
    exe: app.exe,
    // Only closable programs offer their actions, and those are known or unknown.
    class: app.class as ProgramClass,
    note: app.note,
  });

  const close = async (app: AppUsage) => {
    await closeProgram(picked(app));
    await reloadProcesses();
  };

  const exportList = async () => {
    setExporting(true);
    const written = await run(api.exportUsage(b.id));
    setExporting(false);
    if (written === true) toast("Liste gespeichert.", "ok");
  };

  return (
    <div className="flex flex-col gap-6">
      <section className="flex flex-col gap-2">
        <Heading
          title="Ergebnis"
          action={
            <Button small icon="up" busy={exporting} onClick={() => void exportList()}>
              Liste speichern
            </Button>
          }
        />
        {b.findings.map((finding, i) => (
          <Notice key={i} tone={findingTone(finding.tone)}>
            <p className="font-semibold">{finding.title}</p>
            <p>{finding.text}</p>
          </Notice>
        ))}
      </section>
      <ProgramTable
        apps={b.apps}
        processes={processes}
        entries={entries}
        close={(app) => void close(app)}
        closing={closing}
        assign={(app) => {
          setAssigning(picked(app));
        }}
        change={change}
        switching={switching}
      />
      <OpenMeasures measures={measures?.measures} change={change} switching={switching} />
      {assigning !== null && (
        <AssignToProfileDialog
          program={assigning}
          onClose={() => {
            setAssigning(null);
          }}
        />
      )}
    </div>
  );
}
