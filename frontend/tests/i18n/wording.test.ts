// One word for one action in each language: a control, the key hint beside
// it and every other control that runs the same action name it alike, a
// Spanish word that names an action names no other, the keys of the hints
// read in the page's language, and a count of one reads in the singular.
import { describe, expect, it } from 'vitest';
import { appI18n, setActiveLocale } from '../../src/i18n';
import { en } from '../../src/i18n/en';
import { createShortcutRegistry } from '../../src/stores/shortcutRegistry';

const locales = ['en', 'es'] as const;
const t = (key: string, named: Record<string, unknown> = {}, count?: number) =>
  count === undefined ? appI18n.global.t(key, named) : appI18n.global.t(key, named, count);
const firstWord = (text: string) => text.split(/\s+/)[0]!.replace(/…$/, '').toLowerCase();
type Tree = { [key: string]: string | Tree };
/** Every message of a catalogue with its key path. */
const messages = (tree: Tree, prefix = ''): [string, string][] =>
  Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [[prefix + name, value] as [string, string]] : messages(value, `${prefix}${name}.`),
  );

// Each message names its action with the first word of the control that runs it.
const sameAction: [string, string][] = [
  ['project.bulk.fetchAll', 'sync.fetch'],
  ['project.bulk.fetchSome', 'sync.fetch'],
  ['remotes.fetchAll', 'sync.fetch'],
  ['palette.commandsById.fetch-all', 'sync.fetch'],
  ['project.bulk.pullAll', 'sync.pull'],
  ['project.bulk.pullSome', 'sync.pull'],
  ['project.bulk.title.pull', 'sync.pull'],
  ['project.bulk.confirm.pull', 'sync.pull'],
  ['palette.commandsById.pull-now', 'sync.pull'],
  ['project.bulk.pushAll', 'sync.push'],
  ['project.bulk.pushSome', 'sync.push'],
  ['project.bulk.title.push', 'sync.push'],
  ['project.bulk.confirm.push', 'sync.push'],
  ['branches.push', 'sync.push'],
  ['cleanup.confirmNone', 'branches.dialogs.delete'],
  ['cleanup.confirm', 'branches.dialogs.delete'],
  ['remotes.deleteOnRemote.confirm', 'branches.dialogs.delete'],
  ['worktrees.remove.deleteBranch', 'branches.dialogs.delete'],
  ['review.deleteNote', 'branches.dialogs.delete'],
  ['palette.commandsById.commit', 'changes.commit'],
  ['stash.stashChanges', 'stash.stashNow'],
  ['palette.commandsById.stash-changes', 'stash.stashNow'],
  ['branches.dialogs.stashAndSwitch', 'stash.stashNow'],
  ['branches.checkoutDetached', 'branches.checkout'],
  ['branches.dialogs.checkout', 'branches.checkout'],
  ['picker.checkout', 'branches.checkout'],
  ['palette.commandsById.checkout', 'branches.checkout'],
  ['project.editDialog.save', 'review.saveNote'],
  ['branches.dialogs.setUpstream', 'branches.setUpstream'],
  ['remotes.pushDialog.setUpstream', 'branches.setUpstream'],
  ['remotes.pushDialog.setUpstreamAlready', 'branches.setUpstream'],
  ['branches.dialogs.reset', 'branches.resetHere'],
  ['palette.commandsById.pin-project', 'home.pin'],
  ['palette.commandsById.unpin-project', 'home.unpin'],
  ['graph.selectRangeEnd', 'project.select'],
  ['toast.showGitOutput', 'errorBanner.showGitOutput'],
  ['home.showDetails', 'settings.about.showDetails'],
  ['palette.commandsById.toggle-sidebar', 'palette.commandsById.toggle-layout'],
  ['palette.commandsById.toggle-overview', 'palette.commandsById.toggle-layout'],
  ['settings.shortcuts.rows.toggleSidebar', 'palette.commandsById.toggle-layout'],
  ['palette.commandsById.diff-from', 'graph.diffFromHere'],
  ['picker.diffFrom', 'graph.diffFromHere'],
  ['settings.shortcuts.rows.diffFrom', 'graph.diffFromHere'],
  ['changes.discardAll', 'changes.discard'],
  ['changes.discardFile', 'changes.discard'],
  ['changes.discardHunk', 'changes.discard'],
  ['changes.discardLines', 'changes.discard'],
  ['changes.discardDialog.confirm', 'changes.discard'],
  ['palette.commandsById.discard-all', 'changes.discard'],
  ['statusBar.writeKinds.discard', 'changes.discard'],
  ['stash.dropConfirm', 'stash.drop'],
  ['stash.dropEllipsis', 'stash.drop'],
  ['changes.unstageAll', 'changes.unstage'],
  ['changes.unstageFile', 'changes.unstage'],
  ['changes.unstageHunk', 'changes.unstage'],
  ['changes.unstageLines', 'changes.unstage'],
  ['palette.commandsById.unstage-file', 'changes.unstage'],
  ['palette.commandsById.unstage-all', 'changes.unstage'],
  ['statusBar.writeKinds.unstage', 'changes.unstage'],
  ['graph.clearDiffBase', 'graph.clearFilters'],
  ['graph.clearRangeEnd', 'graph.clearFilters'],
  ['worktrees.removeMenu', 'worktreeRow.remove'],
  ['worktrees.remove.confirmWithBranch', 'worktreeRow.remove'],
  ['remotes.remove', 'worktreeRow.remove'],
  ['home.removeProject', 'worktreeRow.remove'],
  ['project.removeFromProject', 'worktreeRow.remove'],
];
// A Spanish word that names an action names it wherever it stands: each text
// that uses it is one whose English names that action.
const spanishActions: [action: string, spanish: RegExp, english: RegExp][] = [
  ['save', /\bguard/i, /\b(sav|stor)/i],
  ['stash', /\bap[aá]rt/i, /\bstash/i],
  ['pop', /\bs[aá]ca/i, /\bpop/i],
  ['check out', /\bcambi(ar|a|an|ado|ando|e)\s+al?\b/i, /\b(check(ed)?[ -]?out|switch)/i],
  ['fetch', /\btra(er|e|en|ído|ídos|yendo|jo)\b/i, /\bfetch/i],
  ['pull', /\bint[eé]gr/i, /\bpull/i],
  ['push', /\benv[ií]/i, /\bpush/i],
  ['merge', /\bfusi/i, /merg/i],
  ['commit', /\bconfirm/i, /commit/i],
  ['abort', /\bab[oó]rt/i, /\babort/i],
  ['cancel', /\bcanc[eé]l/i, /\bcancel/i],
  ['pin', /\bfij/i, /\b(un)?pin/i],
  ['set', /\bestablec/i, /\bset(ting)?\b/i],
  ['reset', /\breset/i, /\breset/i],
  ['bring back', /\brecuper/i, /\b(back|recover)/i],
  ['keep', /\bconserv/i, /\b(keep|keeps|kept|holds)\b/i],
  ['discard', /\bdescart/i, /\bdiscard/i],
  ['drop', /\bdesech/i, /\bdrop/i],
  ['unstage', /\bretir/i, /\bunstag(e|es|ing)\b/i],
  ['clear', /\bborr(ar|a|an|ado|ada|ados|adas|ó|aron|ará|arán|ando)\b/i, /\bclears?\b/i],
  ['remove', /\bquit/i, /\bremov/i],
  ['select', /\bselecci/i, /\bselect/i],
  ['pick', /\bel[ie][gj]/i, /\b(pick|choos)/i],
  ['toggle', /\baltern/i, /\btoggle/i],
];
// For these actions the converse holds too: each text whose English names the
// action names it with its Spanish word, but for the texts listed, whose English
// word means something else there (a folder dropped on the window, lines or a
// folder gone).
const everyUse: Record<string, string[]> = {
  discard: [],
  drop: ['home.dropHere'],
  unstage: [],
  clear: [],
  remove: ['diffStat.label', 'errors.repoNotFound', 'worktrees.missingFolder'],
};
// The key names of the hints: [key string, English, Spanish].
const keyNames: [string, string, string][] = [
  ['shift+mod+p', 'Ctrl Shift P', 'Ctrl Mayús P'],
  ['mod+ ', 'Ctrl Space', 'Ctrl Espacio'],
  ['backspace', 'Backspace', 'Retroceso'],
  ['delete', 'Delete', 'Supr'],
  ['shift+home', 'Shift Home', 'Mayús Inicio'],
  ['end', 'End', 'Fin'],
  ['pageup', 'PgUp', 'RePág'],
  ['pagedown', 'PgDn', 'AvPág'],
  ['escape', 'esc', 'esc'],
];
// The status bar's key hints name the action of the control they press.
const sameHint: [string, string][] = [
  ['statusBar.commit', 'changes.commit'],
  ['statusBar.amend', 'changes.amendButton'],
  ['statusBar.stage', 'changes.stage'],
  ['statusBar.markResolved', 'sequencer.markResolved'],
  ['statusBar.markReviewed', 'hunkRow.markReviewed'],
  ['review.markReviewed', 'hunkRow.markReviewed'],
  ['statusBar.network.fetch', 'sync.fetch'],
  ['statusBar.network.pull', 'sync.pull'],
  ['statusBar.network.push', 'sync.push'],
];
// A count of one: [key, named values, count, English, Spanish].
const singular: [string, Record<string, unknown>, number, string, string][] = [
  ['review.added', { n: '1' }, 1, '1 added', '1 añadido'],
  ['review.modified', { n: '1' }, 1, '1 modified', '1 modificado'],
  ['review.handWritten', { n: '1' }, 1, '1 hand-written', '1 escrito a mano'],
  ['review.testsTouched', { n: '1' }, 1, '1 test touched', '1 prueba tocada'],
  ['review.reviewed', { done: '0', total: '1' }, 1, '0 of 1 file reviewed', '0 de 1 archivo revisado'],
  ['detail.generated', { n: '1' }, 1, '1 generated', '1 generado'],
  ['graph.countOf', { n: '1', m: '1' }, 1, '1 of 1 commit', '1 de 1 commit'],
  ['statusBar.changes', { unstaged: 1, staged: 1 }, 1, '1 unstaged, 1 staged', '1 sin preparar, 1 preparado'],
  ['project.bulk.summary.failed', { n: '1' }, 1, '1 failed', '1 fallido'],
  ['project.bulk.summary.done.fetch', { n: '1' }, 1, '1 fetched', '1 traído'],
  ['operations.bulk.fetch', { done: '0', total: '1' }, 1, 'Fetching 0 of 1 repository', 'Trayendo 0 de 1 repositorio'],
  ['home.projects.missing', { n: 1 }, 1, '1 missing', '1 no encontrado'],
];

describe('the wording of both languages', () => {
  it.each(locales)('names each action with one word in %s', async (locale) => {
    await setActiveLocale(locale);
    const differ = sameAction.filter(([key, control]) => firstWord(t(key, { n: 2 }, 2)) !== firstWord(t(control)));
    expect(differ.map(([key, control]) => `${t(key, { n: 2 }, 2)} / ${t(control)}`)).toEqual([]);
    const hints = sameHint.filter(([hint, control]) => t(hint).toLowerCase() !== t(control).toLowerCase());
    expect(hints.map(([hint, control]) => `${t(hint)} / ${t(control)}`)).toEqual([]);
    await setActiveLocale('en');
  });

  it('keeps the git words out of the Spanish catalogue', async () => {
    const { es } = await import('../../src/i18n/es');
    expect(messages(es as Tree).filter(([, text]) => /\b(fetch|pull|push|merge|revert|checkout)\b/i.test(text))).toEqual([]);
  });

  it('names one action with each Spanish word of an action', async () => {
    const { es } = await import('../../src/i18n/es');
    const english = new Map(messages(en as Tree));
    const elsewhere = spanishActions.flatMap(([action, spanish, named]) =>
      messages(es as Tree)
        .filter(([key, text]) => spanish.test(text) && !named.test(english.get(key) ?? ''))
        .map(([key, text]) => `${action}: ${key}: ${text}`),
    );
    expect(elsewhere).toEqual([]);
  });

  it('names each of these actions with its Spanish word wherever the English names it', async () => {
    const { es } = await import('../../src/i18n/es');
    const spanish = new Map(messages(es as Tree));
    const missing = Object.entries(everyUse).flatMap(([action, except]) => {
      const [, word, named] = spanishActions.find(([name]) => name === action)!;
      return messages(en as Tree)
        .filter(([key, text]) => named.test(text) && !except.includes(key) && !word.test(spanish.get(key) ?? ''))
        .map(([key]) => `${action}: ${key}: ${spanish.get(key)}`);
    });
    expect(missing).toEqual([]);
  });

  it.each(locales)('names the keys of the hints in %s', async (locale) => {
    await setActiveLocale(locale);
    const registry = createShortcutRegistry('linux');
    expect(keyNames.map(([keys]) => registry.keys(keys))).toEqual(
      keyNames.map(([, english, spanish]) => (locale === 'en' ? english : spanish)),
    );
    expect(registry.hint('discard-file')).toBe(locale === 'en' ? 'Backspace' : 'Retroceso');
    await setActiveLocale('en');
  });

  it.each(locales)('reads a count of one in the singular in %s', async (locale) => {
    await setActiveLocale(locale);
    const shown = singular.map(([key, named, count]) => t(key, named, count));
    expect(shown).toEqual(singular.map(([, , , en, es]) => (locale === 'en' ? en : es)));
    await setActiveLocale('en');
  });
});
