import type { MessageCatalogue } from '../../en';

export const toast: MessageCatalogue['toast'] = {
  showGitOutput: 'Mostrar la salida de git',
  dismiss: 'Cerrar',
  showCommand: 'Mostrar el comando',
};
