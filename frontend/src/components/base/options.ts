/** An option of RadioGroup, OptionList and Select. */
export interface Option {
  value: string;
  label: string;
  /** Shown muted after the label. */
  hint?: string;
  disabled?: boolean;
  /** Indents the option (class "option-nested"). */
  nested?: boolean;
}
