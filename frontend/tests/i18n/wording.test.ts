// One word for one action in each language: a control, the key hint beside
// it and every other control that runs the same action name it alike, and a
// count of one reads in the singular.
import { describe, expect, it } from 'vitest';
import { appI18n, setActiveLocale } from '../../src/i18n';

const locales = ['en', 'es'] as const;
const t = (key: string, named: Record<string, unknown> = {}, count?: number) =>
  count === undefined ? appI18n.global.t(key, named) : appI18n.global.t(key, named, count);
const firstWord = (text: string) => text.split(/\s+/)[0]!.toLowerCase();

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
    type Tree = { [key: string]: string | Tree };
    const texts = (tree: Tree): string[] => Object.values(tree).flatMap((value) => (typeof value === 'string' ? [value] : texts(value)));
    expect(texts(es as Tree).filter((text) => /\b(fetch|pull|push|merge|revert)\b/i.test(text))).toEqual([]);
  });

  it.each(locales)('reads a count of one in the singular in %s', async (locale) => {
    await setActiveLocale(locale);
    const shown = singular.map(([key, named, count]) => t(key, named, count));
    expect(shown).toEqual(singular.map(([, , , en, es]) => (locale === 'en' ? en : es)));
    await setActiveLocale('en');
  });
});
