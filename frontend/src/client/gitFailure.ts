// Reading git's output: which line states the failure and what kind it is.
import type { AppError } from '../bridge';

export type GitFailureReason =
  'sign-in' | 'rejected' | 'diverged' | 'local-changes' | 'branch-exists' | 'network' | 'upstream-gone' | 'other';

export interface GitFailure {
  reason: GitFailureReason;
  message: string;
  output: string;
}

/** The line of git's output that best states the failure: "fatal:"/"error:" first, hints last. */
export function firstErrorLine(text: string): string {
  const lines = text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  return (
    lines.find((line) => line.startsWith('fatal:') || line.startsWith('error:')) ?? lines.find((line) => !line.startsWith('hint:')) ?? ''
  );
}

const divergedTexts = ['Not possible to fast-forward', "Diverging branches can't be fast-forwarded"];

export function isDivergedFailure(text: string): boolean {
  return divergedTexts.some((needle) => text.includes(needle));
}

interface FailureRow {
  reason: GitFailureReason;
  matches: (output: string) => boolean;
}

const anyOf = (needles: string[]) => (output: string) => needles.some((needle) => output.includes(needle));
const anyOfIgnoringCase = (needles: string[]) => {
  const lower = needles.map((needle) => needle.toLowerCase());
  return (output: string) => {
    const text = output.toLowerCase();
    return lower.some((needle) => text.includes(needle));
  };
};

// Order decides: an HTTP 401 also says "unable to access", and is a sign-in failure.
const failureRows: readonly FailureRow[] = [
  {
    reason: 'sign-in',
    matches: anyOfIgnoringCase([
      'Permission denied (publickey',
      'Host key verification failed',
      'Authentication failed',
      'could not read Username',
      'could not read Password',
      'terminal prompts disabled',
      'Cannot prompt because user interactivity has been disabled',
      'Invalid username or password',
      'HTTP Basic: Access denied',
      'The requested URL returned error: 401',
      'The requested URL returned error: 403',
    ]),
  },
  {
    reason: 'rejected',
    matches: anyOf(['[rejected]', '[remote rejected]', 'non-fast-forward', '(fetch first)', 'pre-receive hook declined']),
  },
  { reason: 'diverged', matches: anyOf(divergedTexts) },
  { reason: 'local-changes', matches: anyOf(['would be overwritten', 'Please commit your changes or stash them']) },
  { reason: 'branch-exists', matches: (output) => /a branch named '.*' already exists/.test(output) },
  {
    reason: 'network',
    matches: anyOfIgnoringCase([
      'Could not resolve host',
      'Failed to connect',
      'Connection timed out',
      'Connection refused',
      'Network is unreachable',
      'Operation timed out',
      'unable to access',
    ]),
  },
];

export function classifyGitFailure(error: Pick<AppError, 'code' | 'message' | 'detail'>): GitFailure {
  const output = error.detail ?? error.message;
  const message = firstErrorLine(output) || error.message;
  if (error.code === 'refs.not_found') return { reason: 'upstream-gone', message, output };
  const row = failureRows.find((candidate) => candidate.matches(output));
  return { reason: row?.reason ?? 'other', message, output };
}
