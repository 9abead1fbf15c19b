import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Card, SettingRow, Spinner, Switch } from "../../kit";

export function AutostartSettings() {
  const { settings, patch, run } = useStore();
  const [on, read] = usePolling(() => api.autostart(), []);

  // The switch always ends on the state read back, whether the change worked or not.
  const change = async (next: boolean) => {
    await run(api.setAutostart(next));
    await read();
  };

  return (
    <Card title="Autostart" icon="power">
      <SettingRow
        title="Pelvaro mit Windows starten"
        text="Trägt Pelvaro für dein Benutzerkonto in den Windows-Autostart ein. Es wird kein Dienst angelegt."
      >
        {on === undefined ? (
          <Spinner />
        ) : (
          <Switch label="Mit Windows starten" on={on} onChange={(next) => void change(next)} />
        )}
      </SettingRow>
      <SettingRow
        title="Minimiert starten"
        text="Beim Windows-Start erscheint nur das Symbol im Infobereich."
      >
        <Switch
          label="Minimiert starten"
          on={settings.startMinimized === true}
          disabled={on !== true}
          onChange={(next) => void patch({ startMinimized: next })}
        />
      </SettingRow>
    </Card>
  );
}
