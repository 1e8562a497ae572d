import type { MessageCatalogue } from '../../en';

export const external: MessageCatalogue['external'] = {
  openInTerminal: 'Abrir en la terminal',
  openInEditor: 'Abrir en el editor',
  terminalFailed: 'No se pudo abrir la terminal. Revisa la orden de la terminal en Ajustes.',
  editorFailed: 'No se pudo abrir el editor. Revisa la orden del editor en Ajustes.',
  showCommand: 'Mostrar la orden',
};
