export const repoRow = {
  notFound: 'not found',
};
