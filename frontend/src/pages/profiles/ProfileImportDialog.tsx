import { useState } from "react";
import { api } from "../../api";
import { Button, Dialog, Icon, Notice, Select, type SelectOption } from "../../kit";
import type { Conflict, ImportPreview, ImportReview } from "../../records";
import { useStore } from "../../app/storeContext";
import { countEnabled, importButtonLabel, initialChoices } from "./profileRules";

interface ProfileImportDialogProps {
  review: ImportReview;
  /** Called with the profiles the program stored. */
  onImported: (count: number) => void;
  onClose: () => void;
}

const withExisting: readonly SelectOption<Conflict>[] = [
  ["copy", "Als Kopie anlegen"],
  ["replace", "Vorhandenes ersetzen"],
  ["skip", "Überspringen"],
];
const withoutExisting: readonly SelectOption<Conflict>[] = [
  ["copy", "Importieren"],
  ["skip", "Überspringen"],
];

function namesOr(names: string[], none: string): string {
  return names.length > 0 ? names.join(", ") : none;
}

function PreviewBox({
  preview,
  choice,
  onChoice,
}: {
  preview: ImportPreview;
  choice: Conflict;
  onChoice: (choice: Conflict) => void;
}) {
  const { profile } = preview;
  const exists = preview.existing !== null;
  const rules = (behaviors: string[]) =>
    profile.programs.filter((p) => behaviors.includes(p.behavior)).map((p) => p.name);
  const facts: [string, string][] = [
    [
      "Spiele",
      namesOr(
        profile.games.map((g) => `${g.name} (${g.exe})`),
        "Keine",
      ),
    ],
    ["Optimierungen", String(countEnabled(profile))],
    ["Wird beendet", namesOr(rules(["close", "optional"]), "Nichts")],
    ["Wird gestartet", namesOr(rules(["start"]), "Nichts")],
  ];
  return (
    <li className="flex flex-col gap-2 rounded-xl border border-border p-3.5">
      <div className="flex items-start gap-3">
        <span className="mt-0.5 shrink-0" style={{ color: profile.color }}>
          <Icon name={profile.icon} size={22} />
        </span>
        <div className="min-w-0 flex-1">
          <div className="font-medium">{profile.name}</div>
          {profile.description !== "" && (
            <p className="text-[13px] text-muted">{profile.description}</p>
          )}
        </div>
        <Select
          value={choice}
          options={exists ? withExisting : withoutExisting}
          label={`Aktion für ${profile.name}`}
          onChange={onChoice}
        />
      </div>
      {exists && (
        <p className="text-[13px] text-warn">
          {preview.identical
            ? "Dieses Profil ist schon unverändert vorhanden."
            : "Ein Profil mit diesem Namen ist schon vorhanden."}
        </p>
      )}
      {preview.warnings.map((warning) => (
        <p key={warning} className="text-[13px] text-warn">
          {warning}
        </p>
      ))}
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-0.5 text-[13px]">
        {facts.map(([term, value]) => (
          <div key={term} className="contents">
            <dt className="text-muted">{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </li>
  );
}

/** Shows what a share file holds and imports it with one decision per profile. */
export function ProfileImportDialog({ review, onImported, onClose }: ProfileImportDialogProps) {
  const { run } = useStore();
  const [choices, setChoices] = useState<Conflict[]>(() => initialChoices(review.previews));
  const [busy, setBusy] = useState(false);
  const count = choices.filter((c) => c !== "skip").length;

  const importNow = async () => {
    setBusy(true);
    const stored = await run(api.importProfiles(review.content, choices));
    setBusy(false);
    if (stored !== undefined) onImported(stored.length);
  };

  return (
    <Dialog
      wide
      title="Import prüfen"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Abbrechen</Button>
          <Button
            kind="primary"
            icon="down"
            busy={busy}
            disabled={count === 0}
            onClick={() => void importNow()}
          >
            {importButtonLabel(count)}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Notice>
          Beim Import wird nichts gestartet und keine Einstellung geändert. Automatische Aktivierung
          musst du für importierte Profile neu erlauben.
        </Notice>
        <ul className="flex flex-col gap-2.5">
          {review.previews.map((preview, index) => (
            <PreviewBox
              // A choice belongs to a position of the file; names may repeat.
              key={index}
              preview={preview}
              choice={choices[index] ?? "skip"}
              onChoice={(choice) => {
                setChoices((all) => all.map((c, i) => (i === index ? choice : c)));
              }}
            />
          ))}
        </ul>
      </div>
    </Dialog>
  );
}
