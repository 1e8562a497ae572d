import type { MessageCatalogue } from '../../en';

export const dateLong: MessageCatalogue['dateLong'] = {
  now: 'ahora mismo',
  minutes: 'hace {n} minuto | hace {n} minutos',
  hours: 'hace {n} hora | hace {n} horas',
  days: 'hace {n} día | hace {n} días',
  weeks: 'hace {n} semana | hace {n} semanas',
  months: 'hace {n} mes | hace {n} meses',
  years: 'hace {n} año | hace {n} años',
};
