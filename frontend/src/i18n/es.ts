// Spanish catalogue: one import line per section, in the order of en.ts.
import type { MessageCatalogue } from './en';
import { diffStat } from './locales/es/diffStat';
import { progress } from './locales/es/progress';
import { statusLetter } from './locales/es/statusLetter';
import { toast } from './locales/es/toast';
import { errorBanner } from './locales/es/errorBanner';
import { contextMenu } from './locales/es/contextMenu';
import { layout } from './locales/es/layout';
import { dialog } from './locales/es/dialog';
import { treeRow } from './locales/es/treeRow';
import { date } from './locales/es/date';
import { topBar } from './locales/es/topBar';
import { sidebar } from './locales/es/sidebar';
import { statusBar } from './locales/es/statusBar';
import { operations } from './locales/es/operations';
import { home } from './locales/es/home';
import { palette } from './locales/es/palette';
import { errors } from './locales/es/errors';
import { repoRow } from './locales/es/repoRow';
import { dateLong } from './locales/es/dateLong';
import { switcher } from './locales/es/switcher';
import { picker } from './locales/es/picker';
import { tabs } from './locales/es/tabs';
import { settings } from './locales/es/settings';
import { folder } from './locales/es/folder';
import { project } from './locales/es/project';

export const es: MessageCatalogue = {
  diffStat,
  progress,
  statusLetter,
  toast,
  errorBanner,
  contextMenu,
  layout,
  dialog,
  treeRow,
  date,
  topBar,
  sidebar,
  statusBar,
  operations,
  home,
  palette,
  errors,
  repoRow,
  dateLong,
  switcher,
  picker,
  tabs,
  settings,
  folder,
  project,
};
