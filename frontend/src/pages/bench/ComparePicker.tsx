import { FormField, Select, type SelectOption } from "../../kit";

interface ComparePickerProps {
  a: string;
  b: string;
  oa: readonly SelectOption<string>[];
  ob: readonly SelectOption<string>[];
  setA: (key: string) => void;
  setB: (key: string) => void;
}

/** The two sides of a comparison: A is the baseline the differences are taken from. */
export function ComparePicker({ a, b, oa, ob, setA, setB }: ComparePickerProps) {
  return (
    <div className="grid gap-3 sm:grid-cols-2 [&_select]:w-full [&_select]:min-w-0">
      <FormField
        label="A (Ausgangswert)"
        control={<Select value={a} options={oa} onChange={setA} label="A (Ausgangswert)" />}
      />
      <FormField label="B" control={<Select value={b} options={ob} onChange={setB} label="B" />} />
    </div>
  );
}
