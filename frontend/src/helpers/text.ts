// Texts offered to a shell or to git.

const plainWord = /^[A-Za-z0-9._/@+:-]+$/;

/** `text` as one word of a POSIX shell command line. */
export function shellQuote(text: string): string {
  return plainWord.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

const forbiddenInBranch = /[\s~^:?*[\\]/;

/** Whether the dialogs may offer `text` (trimmed) as a new branch, tag or remote name. */
export function isValidBranchName(text: string): boolean {
  const name = text.trim();
  if (name === '' || name === '@' || name.startsWith('-') || name.length > 200) return false;
  if (forbiddenInBranch.test(name) || name.includes('..') || name.includes('@{')) return false;
  if (name.endsWith('/') || name.endsWith('.')) return false;
  return name.split('/').every((part) => part !== '' && !part.startsWith('.') && !part.endsWith('.lock'));
}
