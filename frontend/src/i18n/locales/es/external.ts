import type { MessageCatalogue } from '../../en';

export const external: MessageCatalogue['external'] = {
  openInTerminal: 'Abrir en la terminal',
  openInEditor: 'Abrir en el editor',
  terminalFailed: 'No se pudo abrir la terminal. Comprueba el comando de la terminal en Ajustes.',
  editorFailed: 'No se pudo abrir el editor. Comprueba el comando del editor en Ajustes.',
  showCommand: 'Mostrar el comando',
};
