export const settings = {
  about: {
    versionLine: 'Talvoru {version}',
    versionUnavailable: 'Version unavailable',
  },
};
