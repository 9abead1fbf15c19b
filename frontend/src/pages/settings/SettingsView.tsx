import type { ReactNode } from "react";
import { Page } from "../../kit";
import { AutostartSettings } from "./AutostartSettings";
import { GeneralSettings } from "./GeneralSettings";
import { LogSettings } from "./LogSettings";
import { HotkeySettings, OverlaySettings } from "./overlay";
import { PrivacySettings } from "./PrivacySettings";
import { ProfileSettings } from "./ProfileSettings";
import { BenchSettings, NotifySettings, OptimizeSettings } from "./SimpleSections";
import { ThemeSettings } from "./ThemeSettings";
import { ToolStatusSettings } from "../tools";
import { UpdateSettings } from "./updates";

export const settingsSections = [
  ["general", "Allgemein"],
  ["design", "Design"],
  ["profiles", "Profile"],
  ["optimize", "Optimierungen"],
  ["tools", "Analyseprogramme"],
  ["bench", "Benchmarks"],
  ["overlay", "Overlay"],
  ["hotkeys", "Tastenkürzel"],
  ["updates", "Updates"],
  ["notify", "Benachrichtigungen"],
  ["autostart", "Autostart"],
  ["privacy", "Datenschutz"],
  ["logs", "Protokolle"],
] as const;

const content: Record<string, () => ReactNode> = {
  general: () => <GeneralSettings />,
  design: () => <ThemeSettings />,
  profiles: () => <ProfileSettings />,
  optimize: () => <OptimizeSettings />,
  tools: () => <ToolStatusSettings />,
  bench: () => <BenchSettings />,
  overlay: () => <OverlaySettings />,
  hotkeys: () => <HotkeySettings />,
  updates: () => <UpdateSettings />,
  notify: () => <NotifySettings />,
  autostart: () => <AutostartSettings />,
  privacy: () => <PrivacySettings />,
  logs: () => <LogSettings />,
};

interface SettingsViewProps {
  section: string;
  setSection: (section: string) => void;
}

export function SettingsView({ section, setSection }: SettingsViewProps) {
  const shown = section in content ? section : "general";
  return (
    <Page title="Einstellungen">
      <div className="flex flex-col gap-5 lg:flex-row lg:items-start">
        <nav aria-label="Einstellungsbereiche" className="lg:sticky lg:top-4 lg:w-56 lg:shrink-0">
          <ul className="flex flex-wrap gap-1 lg:flex-col">
            {settingsSections.map(([id, text]) => (
              <li key={id}>
                <button
                  type="button"
                  aria-current={id === shown ? "page" : undefined}
                  className={`w-full rounded-lg px-3 py-2 text-left transition ${
                    id === shown
                      ? "bg-primary/18 font-medium text-text"
                      : "text-muted hover:bg-hover hover:text-text"
                  }`}
                  onClick={() => {
                    setSection(id);
                  }}
                >
                  {text}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        {/* A new section is built afresh, which also ends a theme preview. */}
        <div key={shown} className="flex min-w-0 flex-1 flex-col gap-5">
          {content[shown]?.()}
        </div>
      </div>
    </Page>
  );
}
