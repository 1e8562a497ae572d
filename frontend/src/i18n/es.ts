// Spanish catalogue: one import line per section, in the order of en.ts.
import type { MessageCatalogue } from './en';
import { refBadge } from './locales/es/refBadge';
import { diffStat } from './locales/es/diffStat';
import { aheadBehind } from './locales/es/aheadBehind';
import { dirtyDot } from './locales/es/dirtyDot';
import { progress } from './locales/es/progress';
import { statusLetter } from './locales/es/statusLetter';
import { toast } from './locales/es/toast';
import { errorBanner } from './locales/es/errorBanner';
import { contextMenu } from './locales/es/contextMenu';
import { layout } from './locales/es/layout';
import { textMenu } from './locales/es/textMenu';
import { find } from './locales/es/find';
import { lineMenu } from './locales/es/lineMenu';
import { fileMenu } from './locales/es/fileMenu';
import { dialog } from './locales/es/dialog';
import { sheet } from './locales/es/sheet';
import { worktreeRow } from './locales/es/worktreeRow';
import { treeRow } from './locales/es/treeRow';
import { hunkRow } from './locales/es/hunkRow';
import { date } from './locales/es/date';
import { topBar } from './locales/es/topBar';
import { sidebar } from './locales/es/sidebar';
import { statusBar } from './locales/es/statusBar';
import { operations } from './locales/es/operations';
import { home } from './locales/es/home';
import { review } from './locales/es/review';
import { graph } from './locales/es/graph';
import { detail } from './locales/es/detail';
import { external } from './locales/es/external';
import { palette } from './locales/es/palette';
import { errors } from './locales/es/errors';
import { repoRow } from './locales/es/repoRow';
import { dateLong } from './locales/es/dateLong';
import { switcher } from './locales/es/switcher';
import { picker } from './locales/es/picker';
import { tabs } from './locales/es/tabs';
import { worktrees } from './locales/es/worktrees';
import { compare } from './locales/es/compare';
import { changes } from './locales/es/changes';
import { branches } from './locales/es/branches';
import { cleanup } from './locales/es/cleanup';
import { sequencer } from './locales/es/sequencer';
import { remotes } from './locales/es/remotes';
import { sync } from './locales/es/sync';
import { stash } from './locales/es/stash';
import { settings } from './locales/es/settings';
import { folder } from './locales/es/folder';
import { project } from './locales/es/project';

export const es: MessageCatalogue = {
  refBadge,
  diffStat,
  aheadBehind,
  dirtyDot,
  progress,
  statusLetter,
  toast,
  errorBanner,
  contextMenu,
  layout,
  textMenu,
  find,
  lineMenu,
  fileMenu,
  dialog,
  sheet,
  worktreeRow,
  treeRow,
  hunkRow,
  date,
  topBar,
  sidebar,
  statusBar,
  operations,
  home,
  review,
  graph,
  detail,
  external,
  palette,
  errors,
  repoRow,
  dateLong,
  switcher,
  picker,
  tabs,
  compare,
  worktrees,
  changes,
  branches,
  cleanup,
  sequencer,
  remotes,
  sync,
  stash,
  settings,
  folder,
  project,
};
