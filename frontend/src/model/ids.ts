let counter = 0;

/** An id unique within the page, for tying labels, descriptions and lists to a control. */
export function uniqueId(prefix = 'ui'): string {
  counter += 1;
  return `${prefix}-${counter}`;
}
