import { memo } from "react";
import { useStore } from "../../app/storeContext";
import { Button, Card } from "../../kit";
import { updateLine } from "./dashboardRules";

/** The running version and what the update check last said. */
export const UpdateCard = memo(function UpdateCard({
  className,
  open,
}: {
  className: string;
  open: () => void;
}) {
  const { info, update } = useStore();
  return (
    <Card
      className={className}
      title="Update-Status"
      icon="refresh"
      action={
        <Button small kind="ghost" onClick={open}>
          Öffnen
        </Button>
      }
    >
      <div className="font-display text-[22px] font-semibold">{`Version ${info.version}`}</div>
      <p className="mt-1 text-muted">{updateLine(update)}</p>
    </Card>
  );
});
