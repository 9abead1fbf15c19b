import type { ReactNode } from "react";

interface FormFieldProps {
  label: ReactNode;
  hint?: ReactNode;
  control: ReactNode;
}

/** The label wraps the control, which binds it without ids. */
export function FormField({ label, hint, control }: FormFieldProps) {
  return (
    <div className="flex flex-col gap-1">
      <label className="flex flex-col gap-1">
        <span className="text-[13px] text-muted">{label}</span>
        {control}
      </label>
      {hint !== undefined && <span className="text-[12.5px] text-muted">{hint}</span>}
    </div>
  );
}
