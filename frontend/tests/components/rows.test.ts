import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import DiffStat from '../../src/components/rows/DiffStat.vue';
import StatusLetter from '../../src/components/rows/StatusLetter.vue';
import TreeRow from '../../src/components/rows/TreeRow.vue';
import { appI18n } from '../../src/i18n';

const global = { plugins: [appI18n] };
const ids = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('[data-testid]').map((node) => node.attributes('data-testid'));

describe('StatusLetter and DiffStat', () => {
  it.each([
    ['untracked', '?', 'Untracked', 'text-fg-muted'],
    ['unmerged', 'U', 'Conflicted', 'text-danger'],
    ['added', 'A', 'Added', 'text-add'],
  ] as const)('%s', (status, letter, title, colour) => {
    const letterEl = mount(StatusLetter, { props: { status }, global }).get('[role="img"]');
    expect(letterEl.text()).toBe(letter);
    expect(letterEl.attributes('aria-label')).toBe(title);
    expect(letterEl.attributes('data-tooltip')).toBe(title);
    expect(letterEl.classes()).toContain(colour);
  });

  it('counts added and removed lines, muted at zero', () => {
    const wrapper = mount(DiffStat, { props: { added: 1234, removed: 0 }, global });
    expect(wrapper.get('[role="img"]').attributes('aria-label')).toBe('1,234 lines added, 0 lines removed');
    expect(wrapper.get('[data-testid="diff-stat-added"]').text()).toBe('+1,234');
    expect(wrapper.get('[data-testid="diff-stat-added"]').classes()).toContain('text-add');
    expect(wrapper.get('[data-testid="diff-stat-removed"]').text()).toBe('\u22120');
    expect(wrapper.get('[data-testid="diff-stat-removed"]').classes()).toContain('text-fg-muted');
  });
});

describe('TreeRow', () => {
  it('a reviewed and changed file shows no "changed" word and a reviewed check', () => {
    const wrapper = mount(TreeRow, { props: { name: 'a.ts', status: 'modified', reviewed: true, changed: true, added: 3 }, global });
    expect(wrapper.find('[data-testid="tree-row-changed"]').exists()).toBe(false);
    const mark = wrapper.get('.tree-row__mark');
    expect(mark.classes()).toContain('text-reviewed');
    expect(mark.attributes('aria-label')).toBe('Reviewed');
    expect(wrapper.get('[data-testid="diff-stat-removed"]').text()).toBe('\u22120');
  });

  it('a folder shows no file words or counts, but keeps the check', () => {
    const wrapper = mount(TreeRow, {
      props: { name: 'src', kind: 'folder', binary: true, conflict: true, changed: true, added: 2, count: 1500, depth: 2 },
      global,
    });
    expect(ids(wrapper)).toEqual(['tree-row', 'tree-row-chevron', 'tree-row-name', 'tree-row-count']);
    expect(wrapper.get('[data-testid="tree-row-count"]').text()).toBe('1,500');
    expect(wrapper.get('.tree-row__mark').classes()).toContain('text-warn');
    const row = wrapper.get('[role="treeitem"]');
    expect(row.attributes('aria-level')).toBe('3');
    expect(row.attributes('aria-expanded')).toBe('false');
    expect(row.attributes('tabindex')).toBe('-1');
  });

  it('emits select, activate and toggle as a file or a folder', async () => {
    const file = mount(TreeRow, { props: { name: 'a.ts', selected: true }, global });
    expect(file.get('[role="treeitem"]').attributes('tabindex')).toBe('0');
    expect(file.get('[role="treeitem"]').attributes('aria-expanded')).toBeUndefined();
    await file.trigger('click');
    await file.trigger('dblclick');
    await file.trigger('keydown', { key: 'Enter' });
    expect(file.emitted('select')).toHaveLength(1);
    expect(file.emitted('activate')).toHaveLength(2);
    const folder = mount(TreeRow, { props: { name: 'src', kind: 'folder', expanded: false, tabStop: false }, global });
    await folder.trigger('keydown', { key: 'ArrowRight' });
    await folder.trigger('keydown', { key: 'ArrowLeft' });
    await folder.get('[data-testid="tree-row-chevron"]').trigger('click');
    expect(folder.emitted('toggle')).toHaveLength(2);
    expect(folder.emitted('select')).toBeUndefined();
  });

  it('shows the file-kind icon when asked', () => {
    const wrapper = mount(TreeRow, { props: { name: 'Cargo.lock', kindIcon: true }, global });
    expect(wrapper.get('[data-testid="tree-row-icon"]').attributes('data-icon')).toBe('file-lock');
  });
});
