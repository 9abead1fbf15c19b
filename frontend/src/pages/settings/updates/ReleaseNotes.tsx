import type { Release } from "../../../records";
import { releaseNoteSections } from "./updateRules";

/** What a release brings, as selectable text. */
export function ReleaseNotes({ r }: { r: Release }) {
  const notes = r.notes ?? {};
  const summary = notes.summary ?? "";
  return (
    <div className="flex flex-col gap-2 text-[13.5px] select-text">
      {summary !== "" && <p>{summary}</p>}
      {releaseNoteSections.map(([heading, key]) => {
        const list = notes[key] ?? [];
        if (list.length === 0) return null;
        return (
          <div key={key}>
            <h4 className="font-medium">{heading}</h4>
            <ul className="list-disc pl-5 text-muted">
              {list.map((line, i) => (
                <li key={`${String(i)} ${line}`}>{line}</li>
              ))}
            </ul>
          </div>
        );
      })}
    </div>
  );
}
