import type { MessageCatalogue } from '../../en';

export const dirtyDot: MessageCatalogue['dirtyDot'] = {
  label: 'Cambios sin confirmar',
};
