import { Button, Dialog } from "../kit";
import { useStore } from "./storeContext";

/** The store's one open question: yes, or anything else counts as no. */
export function ConfirmDialog() {
  const { confirmation, answerConfirm } = useStore();
  if (!confirmation) return null;
  const no = () => {
    answerConfirm(false);
  };
  return (
    <Dialog
      title={confirmation.title}
      onClose={no}
      footer={
        <>
          <Button onClick={no}>Abbrechen</Button>
          <Button
            kind={confirmation.danger === true ? "danger" : "primary"}
            onClick={() => {
              answerConfirm(true);
            }}
          >
            {confirmation.yes}
          </Button>
        </>
      }
    >
      <div className="text-muted">{confirmation.text}</div>
    </Dialog>
  );
}
