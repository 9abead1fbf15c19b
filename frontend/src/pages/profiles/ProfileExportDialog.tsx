import { useState } from "react";
import { api } from "../../api";
import { Button, Checkbox, Dialog } from "../../kit";
import type { Profile } from "../../records";
import { useStore } from "../../app/storeContext";
import { exportButtonLabel } from "./profileRules";

interface ProfileExportDialogProps {
  profiles: Profile[];
  onClose: () => void;
}

/** Writes the chosen profiles to one share file. */
export function ProfileExportDialog({ profiles, onClose }: ProfileExportDialogProps) {
  const { run } = useStore();
  // Ids in the order they were ticked; at first every profile in stored order.
  const [selected, setSelected] = useState<string[]>(() => profiles.map((p) => p.id));
  const [withLook, setWithLook] = useState(true);
  const [busy, setBusy] = useState(false);
  const all = selected.length === profiles.length;

  const tick = (id: string, on: boolean) => {
    setSelected((ids) => (on ? [...ids.filter((x) => x !== id), id] : ids.filter((x) => x !== id)));
  };

  const save = async () => {
    setBusy(true);
    const written = await run(api.exportProfiles(selected, withLook));
    setBusy(false);
    // A cancelled file dialog keeps the choices for another try.
    if (written === true) onClose();
  };

  return (
    <Dialog
      title="Profile exportieren"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Abbrechen</Button>
          <Button
            kind="primary"
            icon="up"
            busy={busy}
            disabled={selected.length === 0}
            onClick={() => void save()}
          >
            {exportButtonLabel(selected.length)}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2">
        <Checkbox
          checked={all}
          onChange={(on) => {
            setSelected(on ? profiles.map((p) => p.id) : []);
          }}
        >
          <span className="font-medium">Alle Profile</span>
        </Checkbox>
        <ul className="ml-6 flex flex-col gap-1.5">
          {profiles.map((profile) => (
            <li key={profile.id}>
              <Checkbox
                checked={selected.includes(profile.id)}
                onChange={(on) => {
                  tick(profile.id, on);
                }}
              >
                {profile.name}
              </Checkbox>
            </li>
          ))}
        </ul>
        <hr className="my-2 border-border" />
        <Checkbox checked={withLook} onChange={setWithLook}>
          Symbol und Farbe mit exportieren
        </Checkbox>
        <p className="text-[13px] text-muted">
          Die Datei enthält keine Benutzerpfade und keine Zugangsdaten. Programme stehen darin nur
          mit ihrem Dateinamen.
        </p>
      </div>
    </Dialog>
  );
}
