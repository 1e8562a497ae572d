// Shared argument pieces. Rule order matters: the first failing rule is the
// one the user sees, and trims run before the rules after them.
import * as v from 'valibot';

const startsWithDash = 'starts with a dash';

const noLeadingDash = (text: string) => !text.startsWith('-');
const noLeadingDashAfterBlanks = (text: string) => !text.trimStart().startsWith('-');
const someLineNotBlank = (text: string) => text.split('\n').some((line) => line.trim() !== '');

export const Integer = v.pipe(v.number(), v.integer());
export const Count = v.pipe(v.number(), v.integer(), v.minValue(0));
export const PageBudget = v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(64));

export const OpId = v.pipe(v.string(), v.minLength(1));
export const PathText = v.pipe(v.string(), v.minLength(1));
export const NonEmptyText = v.pipe(v.string(), v.minLength(1));

export const FsPath = v.pipe(PathText, v.maxLength(4096), v.check(noLeadingDash, startsWithDash));

const isAbsoluteText = (text: string) => /^[/\\]/.test(text) || /^[A-Za-z]:/.test(text);
const hasParentSegment = (text: string) => text.split(/[/\\]/).includes('..');

export const RelPath = v.pipe(
  v.string(),
  v.minLength(1),
  v.maxLength(4096),
  v.check((text) => !isAbsoluteText(text), 'absolute'),
  v.check((text) => !hasParentSegment(text), 'has `..`'),
);
export const RelPaths = v.pipe(v.array(RelPath), v.minLength(1), v.maxLength(10_000));

const controlCharacter = /[\u0000-\u001f\u007f-\u009f]/;
const noControlCharacter = (text: string) => !controlCharacter.test(text);
const noNul = (text: string) => !text.includes('\u0000');
// Characters as the back end counts them: code points, not UTF-16 units.
const atMostChars = (limit: number) => (text: string) => [...text].length <= limit;
const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

// A worktree folder. git lists worktrees a line each, so a line feed would
// forge an entry: no control character.
export const WorktreePath = v.pipe(FsPath, v.check(noNul, 'a NUL character'), v.check(noControlCharacter, 'a control character'));

// The repository and target that key an annotation's row.
export const AnnotationRepo = v.pipe(
  v.string(),
  v.minLength(1, 'empty'),
  v.check(atMostChars(4096), 'longer than 4096 characters'),
  v.check(noNul, 'a path with a NUL'),
);
export const AnnotationTarget = v.pipe(
  v.string(),
  v.check((text) => text !== '' && utf8Bytes(text) <= 512, 'empty or longer than 512 bytes'),
  v.check(noControlCharacter, 'a control character'),
);

export const RevisionText = v.pipe(
  v.string(),
  v.trim(),
  v.minLength(1),
  v.maxLength(200),
  v.check(noLeadingDash, startsWithDash),
  // The back end refuses these too; refusing them here keeps both ends agreed.
  v.check(noControlCharacter, 'a control character'),
);

const notARefName = 'not a ref name';
// The rest of git's rules, as the back end applies them: "@{", a leading "+",
// and "/"-separated parts that are empty, begin with "." or end in ".lock".
const refNameParts = (text: string) =>
  text !== '@' &&
  !text.includes('@{') &&
  !text.startsWith('+') &&
  text.split('/').every((part) => part !== '' && !part.startsWith('.') && !part.endsWith('.lock'));

export const RefName = v.pipe(
  RevisionText,
  v.check((text) => !/[\s~^:?*[\\]/.test(text) && !text.includes('..'), notARefName),
  v.check((text) => !text.endsWith('/') && !text.endsWith('.'), 'ends with a slash or a dot'),
  v.check(refNameParts, notARefName),
);

export const CommitHash = v.pipe(v.string(), v.regex(/^(?!0+$)(?:[0-9a-f]{40}|[0-9a-f]{64})$/, 'not a full commit hash'));

export const RevList = v.pipe(v.array(RevisionText), v.minLength(1), v.maxLength(100));
export const PathList = v.pipe(v.array(PathText), v.maxLength(500));

export const ProjectName = v.pipe(
  v.string(),
  v.trim(),
  v.minLength(1),
  v.maxLength(100),
  v.check(noControlCharacter, 'a control character'),
);
export const ProjectId = v.pipe(v.number(), v.integer(), v.minValue(1, 'ids start at 1'));

export const CommitMessage = v.pipe(v.string(), v.maxLength(100_000), v.check(someLineNotBlank, 'no subject'));
export const TagMessage = v.nullable(
  v.pipe(v.string(), v.maxLength(10_000), v.check(noNul, 'a NUL character'), v.check(someLineNotBlank, 'blank')),
);
export const StashMessage = v.nullable(v.pipe(v.string(), v.maxLength(10_000)));
export const LockReason = v.nullable(
  v.pipe(v.string(), v.maxLength(200), v.check(noNul, 'a NUL character'), v.check(noLeadingDashAfterBlanks, startsWithDash)),
);

// git's "fd::" transport waits for descriptors nobody hands it and "ext::"
// runs the URL's command: fetch, pull and push refuse both.
const gitTransport = /^(?:fd|ext)::/;

export const RemoteUrl = v.pipe(
  v.string(),
  v.trim(),
  v.minLength(1),
  v.maxLength(2048),
  v.check(noLeadingDash, startsWithDash),
  v.check(noControlCharacter, 'a control character'),
  v.check((text) => !gitTransport.test(text), 'the fd:: or ext:: transport'),
);

export const LocalBranchRef = v.nullable(
  v.pipe(v.string(), v.maxLength(200), v.regex(/^refs\/heads\/[^\x00-\x1f\x7f]+$/, "not a local branch's ref")),
);

export const GitExecutablePath = v.pipe(v.string(), v.maxLength(4096), v.check(noLeadingDashAfterBlanks, startsWithDash));

export const LineNumber = v.nullable(v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(10_000_000)));
