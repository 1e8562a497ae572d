import type { MessageCatalogue } from '../../en';

export const repoRow: MessageCatalogue['repoRow'] = {
  notFound: 'no encontrado',
};
