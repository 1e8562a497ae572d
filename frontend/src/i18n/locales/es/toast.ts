import type { MessageCatalogue } from '../../en';

export const toast: MessageCatalogue['toast'] = {
  showGitOutput: 'Ver la salida de git',
  dismiss: 'Cerrar',
  showCommand: 'Mostrar el comando',
};
