// The folder view's texts; the project view adds the rest of the section.
export const folder = {
  scanAgain: 'Scan again',
};
