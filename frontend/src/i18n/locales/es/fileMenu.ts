import type { MessageCatalogue } from '../../en';

export const fileMenu: MessageCatalogue['fileMenu'] = {
  label: 'Archivo',
  openInReview: 'Abrir en la revisión',
  copyPath: 'Copiar la ruta',
  openInEditor: 'Abrir en el editor',
  history: 'Historial del archivo',
  pathCopied: 'Ruta {path} copiada',
};
