import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import { h } from 'vue';
import { appI18n } from '../../src/i18n';
import SideList from '../../src/screens/sidebar/SideList.vue';

const rowsOf = (...keys: string[]) => keys.map((key) => ({ key }));

function mountList(keys: string[]) {
  return mount(SideList, {
    props: { rows: rowsOf(...keys), label: 'Branches', empty: 'None' },
    slots: { row: ({ row }: { row: { key: string } }) => h('div', { role: 'option', 'data-key': row.key }, row.key) },
    global: { plugins: [appI18n] },
  });
}

type Wrapper = ReturnType<typeof mountList>;
const rowAt = (wrapper: Wrapper, key: string) => wrapper.get(`[data-key="${key}"]`);
async function press(wrapper: Wrapper, key: string, button: number) {
  await rowAt(wrapper, key).trigger('mousedown', { button });
  await rowAt(wrapper, key).trigger('mouseup', { button: 0 });
  await rowAt(wrapper, key).trigger('click', { button: 0 });
}
const activated = (wrapper: Wrapper) => (wrapper.emitted('activate') ?? []).map(([row]) => (row as { key: string }).key);

describe('SideList double click', () => {
  it('activates the row both primary presses landed on', async () => {
    const wrapper = mountList(['main', 'side', 'stray']);
    await press(wrapper, 'side', 0);
    await press(wrapper, 'side', 0);
    await rowAt(wrapper, 'side').trigger('dblclick', { button: 0 });
    expect(activated(wrapper)).toEqual(['side']);
  });

  it.each([
    [
      'right presses whose release reads as the left button',
      [
        ['side', 2],
        ['side', 2],
      ],
    ],
    [
      'a right press, then a left one',
      [
        ['side', 2],
        ['side', 0],
      ],
    ],
    [
      'presses on two rows',
      [
        ['main', 0],
        ['side', 0],
      ],
    ],
  ] as const)('ignores %s', async (_, presses) => {
    const wrapper = mountList(['main', 'side', 'stray']);
    for (const [key, button] of presses) await press(wrapper, key, button);
    await rowAt(wrapper, 'side').trigger('dblclick', { button: 0 });
    expect(activated(wrapper)).toEqual([]);
  });

  it('does not activate the row that slid into the place of a removed one', async () => {
    const wrapper = mountList(['main', 'side', 'stray']);
    await press(wrapper, 'side', 0);
    await wrapper.setProps({ rows: rowsOf('main', 'stray') });
    await press(wrapper, 'stray', 0);
    await rowAt(wrapper, 'stray').trigger('dblclick', { button: 0 });
    expect(activated(wrapper)).toEqual([]);
  });
});

describe('SideList selection', () => {
  // The parent holds the selection: the list tells it of the row now at the place of
  // one that left the list, and marks what the parent names.
  it.each([
    ['removed', ['a', 'c'], ['c'], 'c'],
    ['only filtered out', ['a', 'c'], [], null],
  ] as const)('a selected row %s hands the selection on as told', async (how, after, told, marked) => {
    const wrapper = mount(SideList, {
      props: {
        rows: rowsOf('a', 'b', 'c'),
        label: 'Branches',
        empty: 'None',
        selectedKey: 'b',
        filteredOut: (key: string) => how !== 'removed' && key === 'b',
        onSelect: (row: { key: string }) => void wrapper.setProps({ selectedKey: row.key }),
      },
      slots: {
        row: ({ row, selected }: { row: { key: string }; selected: boolean }) =>
          h('div', { role: 'option', 'data-key': row.key, 'aria-selected': String(selected) }, row.key),
      },
      global: { plugins: [appI18n] },
    });
    await wrapper.setProps({ rows: rowsOf(...after) });
    expect((wrapper.emitted('select') ?? []).map(([row]) => (row as { key: string }).key)).toEqual(told);
    expect(wrapper.find('[aria-selected="true"]').exists() ? wrapper.get('[aria-selected="true"]').attributes('data-key') : null).toBe(
      marked,
    );
  });
});

describe('SideList of thousands of rows', () => {
  const keys = Array.from({ length: 5000 }, (_, at) => `tag-${at}`);
  const mountLong = () =>
    mount(SideList, {
      props: { rows: rowsOf(...keys), label: 'Tags', empty: 'None', selectedKey: null as string | null },
      slots: {
        row: ({ row, focusStop }: { row: { key: string }; focusStop: boolean }) =>
          h('div', { role: 'option', tabindex: focusStop ? 0 : -1 }, row.key),
      },
      global: { plugins: [appI18n] },
      attachTo: document.body,
    });

  it('draws a bounded part, and the keys reach the last row and back to the first', async () => {
    const wrapper = mountLong();
    wrapper.setProps({ onSelect: (row: { key: string }) => void wrapper.setProps({ selectedKey: row.key }) });
    expect(wrapper.findAll('[role="option"]').length).toBeLessThan(100);
    const list = wrapper.get('[role="listbox"]');
    (wrapper.get('[role="option"]').element as HTMLElement).focus();
    for (const [key, expected] of [
      ['End', 'tag-4999'],
      ['ArrowUp', 'tag-4998'],
      ['Home', 'tag-0'],
    ] as const) {
      await list.trigger('keydown', { key });
      await flushPromises();
      expect(document.activeElement?.textContent, key).toBe(expected);
      expect(wrapper.findAll('[role="option"]').length).toBeLessThan(100);
    }
    wrapper.unmount();
  });
});
