import type { MessageCatalogue } from '../../en';

export const date: MessageCatalogue['date'] = {
  now: 'ahora mismo',
  minutes: 'hace {n} min',
  hours: 'hace {n} h',
  days: 'hace {n} d',
  weeks: 'hace {n} sem',
  months: 'hace {n} mes | hace {n} meses',
  years: 'hace {n} año | hace {n} años',
};
