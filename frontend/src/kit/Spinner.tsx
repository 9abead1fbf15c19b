export function Spinner() {
  return (
    <span
      role="status"
      aria-label="Lädt"
      className="inline-block size-4 animate-spin rounded-full border-2 border-current border-r-transparent"
    />
  );
}
