// Lives as long as the page and is never reset, so ids stay unique even
// when two are made in the same millisecond.
let counter = 0;

export function makeOperationId(prefix = 'op'): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}`;
}
