// The front end's one error type and the rules that turn any failure into it.

export class AppError extends Error {
  readonly code: string;
  readonly detail: string | undefined;

  constructor(code: string, message: string, detail?: string) {
    super(message);
    this.name = 'AppError';
    this.code = code;
    this.detail = detail;
  }

  is(...codes: string[]): boolean {
    return codes.includes(this.code);
  }

  toJSON(): { code: string; message: string; detail?: string } {
    return this.detail === undefined
      ? { code: this.code, message: this.message }
      : { code: this.code, message: this.message, detail: this.detail };
  }
}

// The shell's own text when it cannot read a command's arguments.
const shellArgumentText = /^invalid args `(\w+)` for command `(\w+)`: (.*)$/s;

function isCommandErrorRecord(value: unknown): value is { code: string; message: string; detail?: string } {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.code === 'string' &&
    typeof record.message === 'string' &&
    (record.detail === undefined || typeof record.detail === 'string')
  );
}

function asJson(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (isCommandErrorRecord(value)) return new AppError(value.code, value.message, value.detail);
  if (typeof value === 'string') {
    const match = shellArgumentText.exec(value);
    if (match) return new AppError('ipc.invalid_argument', `Invalid argument ${match[1]}`, match[3]);
    return new AppError('internal', value);
  }
  if (value instanceof Error) return new AppError('internal', value.message);
  return new AppError('internal', 'Unknown error', asJson(value));
}
