import type { MessageCatalogue } from '../../en';

export const toast: MessageCatalogue['toast'] = {
  showGitOutput: 'Ver la salida de git',
  dismiss: 'Descartar',
  showCommand: 'Mostrar el comando',
};
