import type { MessageCatalogue } from '../../en';

export const errorBanner: MessageCatalogue['errorBanner'] = {
  showGitOutput: 'Mostrar la salida de git',
  hideGitOutput: 'Ocultar la salida de git',
  showOutput: 'Mostrar la salida',
  hideOutput: 'Ocultar la salida',
};
