// Spanish catalogue: one import line per section, in the order of en.ts.
import type { MessageCatalogue } from './en';
import { diffStat } from './locales/es/diffStat';
import { progress } from './locales/es/progress';
import { statusLetter } from './locales/es/statusLetter';
import { errorBanner } from './locales/es/errorBanner';
import { contextMenu } from './locales/es/contextMenu';
import { dialog } from './locales/es/dialog';
import { treeRow } from './locales/es/treeRow';
import { date } from './locales/es/date';
import { operations } from './locales/es/operations';
import { errors } from './locales/es/errors';
import { dateLong } from './locales/es/dateLong';
import { settings } from './locales/es/settings';

export const es: MessageCatalogue = {
  diffStat,
  progress,
  statusLetter,
  errorBanner,
  contextMenu,
  dialog,
  treeRow,
  date,
  operations,
  errors,
  dateLong,
  settings,
};
