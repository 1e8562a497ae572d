// English catalogue: the reference for key paths and placeholders.
//
// To add a section: write `locales/en/<section>.ts` exporting `const <section> = { ... }`
// and `locales/es/<section>.ts` exporting `const <section>: MessageCatalogue['<section>']`
// with the same keys and placeholders; then add one import line and one entry below
// and the same in es.ts, both in the catalogue order of the sections (the test holds
// both catalogues to the same key paths in the same order, the same placeholders and
// at most two plural forms " | ", singular first). Section order: refBadge, diffStat,
// aheadBehind, dirtyDot, progress, statusLetter, toast, errorBanner, contextMenu, layout,
// textMenu, find, lineMenu, fileMenu, dialog, sheet, worktreeRow, treeRow, hunkRow, date,
// topBar, sidebar, statusBar, operations, home, graph, detail, review, palette, external,
// errors, repoRow, dateLong, switcher, picker, tabs, compare, worktrees, changes, branches,
// cleanup, sequencer, remotes, sync, stash, settings, folder, project.
import { refBadge } from './locales/en/refBadge';
import { diffStat } from './locales/en/diffStat';
import { aheadBehind } from './locales/en/aheadBehind';
import { dirtyDot } from './locales/en/dirtyDot';
import { progress } from './locales/en/progress';
import { statusLetter } from './locales/en/statusLetter';
import { toast } from './locales/en/toast';
import { errorBanner } from './locales/en/errorBanner';
import { contextMenu } from './locales/en/contextMenu';
import { layout } from './locales/en/layout';
import { textMenu } from './locales/en/textMenu';
import { find } from './locales/en/find';
import { lineMenu } from './locales/en/lineMenu';
import { fileMenu } from './locales/en/fileMenu';
import { dialog } from './locales/en/dialog';
import { sheet } from './locales/en/sheet';
import { worktreeRow } from './locales/en/worktreeRow';
import { treeRow } from './locales/en/treeRow';
import { hunkRow } from './locales/en/hunkRow';
import { date } from './locales/en/date';
import { topBar } from './locales/en/topBar';
import { sidebar } from './locales/en/sidebar';
import { statusBar } from './locales/en/statusBar';
import { operations } from './locales/en/operations';
import { home } from './locales/en/home';
import { review } from './locales/en/review';
import { graph } from './locales/en/graph';
import { detail } from './locales/en/detail';
import { external } from './locales/en/external';
import { palette } from './locales/en/palette';
import { errors } from './locales/en/errors';
import { repoRow } from './locales/en/repoRow';
import { dateLong } from './locales/en/dateLong';
import { switcher } from './locales/en/switcher';
import { picker } from './locales/en/picker';
import { tabs } from './locales/en/tabs';
import { worktrees } from './locales/en/worktrees';
import { compare } from './locales/en/compare';
import { changes } from './locales/en/changes';
import { branches } from './locales/en/branches';
import { cleanup } from './locales/en/cleanup';
import { sequencer } from './locales/en/sequencer';
import { remotes } from './locales/en/remotes';
import { sync } from './locales/en/sync';
import { stash } from './locales/en/stash';
import { settings } from './locales/en/settings';
import { folder } from './locales/en/folder';
import { project } from './locales/en/project';

export const en = {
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

type Catalogue<T> = { [K in keyof T]: T[K] extends string ? string : Catalogue<T[K]> };
/** The shape every other catalogue must have. */
export type MessageCatalogue = Catalogue<typeof en>;
