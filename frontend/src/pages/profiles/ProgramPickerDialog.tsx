import { useEffect, useState } from "react";
import { api } from "../../api";
import { Button, Dialog, Notice } from "../../kit";
import type { ProcessEntry, ProgramClass } from "../../records";
import { useStore } from "../../app/storeContext";
import { pickerEntries } from "./profileRules";

export type PickTarget = "game" | "program";

interface ProgramPickerDialogProps {
  target: PickTarget;
  onPick: (name: string, exe: string) => void;
  onClose: () => void;
}

interface Candidate {
  name: string;
  exe: string;
  class: ProgramClass;
  note: string;
}

/** Chooses a game or program from the running processes or from an EXE file. */
export function ProgramPickerDialog({ target, onPick, onClose }: ProgramPickerDialogProps) {
  const { run, toast } = useStore();
  const [processes, setProcesses] = useState<ProcessEntry[] | null>(null);
  const [search, setSearch] = useState("");
  const [unknown, setUnknown] = useState<Candidate | null>(null);
  const [choosing, setChoosing] = useState(false);

  useEffect(() => {
    let gone = false;
    void run(api.processes()).then((list) => {
      if (!gone && list) setProcesses(list);
    });
    return () => {
      gone = true;
    };
  }, [run]);

  const choose = (candidate: Candidate) => {
    // Closing an unknown program may end something the game needs: ask once more.
    if (target === "program" && candidate.class === "unknown") setUnknown(candidate);
    else onPick(candidate.name, candidate.exe);
  };

  const chooseFile = async () => {
    setChoosing(true);
    const picked = await run(api.pickProgram());
    setChoosing(false);
    if (!picked) return;
    if (picked.class === "protected") {
      toast(`${picked.name} ist geschützt. ${picked.note}`, "bad");
      return;
    }
    choose(picked);
  };

  if (unknown !== null) {
    return (
      <Dialog
        title={`${unknown.name} ist Pelvaro nicht bekannt`}
        onClose={onClose}
        footer={
          <>
            <Button
              onClick={() => {
                setUnknown(null);
              }}
            >
              Zurück
            </Button>
            <Button
              kind="primary"
              onClick={() => {
                onPick(unknown.name, unknown.exe);
              }}
            >
              Trotzdem hinzufügen
            </Button>
          </>
        }
      >
        <Notice tone="warn">
          {`Prüfe, ob du das Programm beim Spielen wirklich nicht brauchst. ${unknown.note}`}
        </Notice>
      </Dialog>
    );
  }

  const shown = processes === null ? [] : pickerEntries(processes, search);

  return (
    <Dialog
      title={target === "game" ? "Spiel hinzufügen" : "Programm hinzufügen"}
      onClose={onClose}
      footer={
        <>
          {target === "program" && (
            <Button
              onClick={() => {
                onPick("WSL", "wsl");
              }}
            >
              WSL hinzufügen
            </Button>
          )}
          <Button icon="folder" busy={choosing} onClick={() => void chooseFile()}>
            EXE-Datei wählen
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <input
          type="search"
          className="sticky top-0 z-10"
          aria-label="Laufende Programme durchsuchen"
          placeholder="Laufende Programme durchsuchen"
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
          }}
        />
        {processes !== null && shown.length === 0 && (
          <p className="text-muted">
            Kein laufendes Programm passt. Wähle stattdessen die EXE-Datei.
          </p>
        )}
        <ul className="flex flex-col gap-1">
          {shown.map((process) => (
            <li key={process.name.toLowerCase()}>
              <button
                type="button"
                className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-hover"
                onClick={() => {
                  choose({
                    name: process.app,
                    exe: process.name,
                    class: process.class,
                    note: process.note,
                  });
                }}
              >
                <span className="min-w-0 flex-1 truncate font-medium">{process.app}</span>
                <span className="truncate text-[13px] text-muted">{process.name}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </Dialog>
  );
}
