/** A project name is 1 to 100 characters once trimmed. */
export function validProjectName(name: string): boolean {
  const length = [...name.trim()].length;
  return length >= 1 && length <= 100;
}
