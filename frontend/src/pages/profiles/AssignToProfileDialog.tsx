import { useState } from "react";
import { api } from "../../api";
import { Button, Dialog, FormField, Notice, Select } from "../../kit";
import type { Behavior, ProgramClass } from "../../records";
import { useStore } from "../../app/storeContext";
import { behaviorLabels, withAssignedRule } from "./profileRules";

export interface AssignedProgram {
  name: string;
  exe: string;
  class: ProgramClass;
  note: string;
}

interface AssignToProfileDialogProps {
  program: AssignedProgram;
  onClose: () => void;
}

/** Adds a program rule to a stored profile, from the processes page or a benchmark. */
export function AssignToProfileDialog({ program, onClose }: AssignToProfileDialogProps) {
  const { profiles, run, reload } = useStore();
  const [profileId, setProfileId] = useState(profiles[0]?.id ?? "");
  const [behavior, setBehavior] = useState<Behavior>("close");
  const [busy, setBusy] = useState(false);

  const assign = async () => {
    const profile = profiles.find((p) => p.id === profileId);
    if (!profile) return;
    setBusy(true);
    const next = withAssignedRule(profile, { name: program.name, exe: program.exe, behavior });
    // No consent goes with it: a profile that starts by itself is refused until it is given
    // again in the editor.
    const stored = await run(
      api.saveProfile(next, false),
      `${program.name} ist jetzt in „${profile.name}“.`,
    );
    if (stored === undefined) {
      setBusy(false);
      return;
    }
    await reload();
    onClose();
  };

  return (
    <Dialog
      title={`${program.name} einem Profil zuordnen`}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Abbrechen</Button>
          <Button
            kind="primary"
            busy={busy}
            disabled={profileId === ""}
            onClick={() => void assign()}
          >
            Zuordnen
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {program.class === "unknown" && (
          <Notice tone="warn">
            {`Pelvaro kennt dieses Programm nicht. Prüfe, ob du es beim Spielen brauchst. ${program.note}`}
          </Notice>
        )}
        <FormField
          label="Profil"
          control={
            <Select
              value={profileId}
              options={profiles.map((p) => [p.id, p.name] as const)}
              onChange={setProfileId}
            />
          }
        />
        <FormField
          label="Beim Aktivieren"
          control={<Select value={behavior} options={behaviorLabels} onChange={setBehavior} />}
        />
      </div>
    </Dialog>
  );
}
