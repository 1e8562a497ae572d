import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import GraphRow from '../../src/screens/graph/GraphRow.vue';

function mountRow(hash: string) {
  return mount(GraphRow, { props: { message: 'subject', author: 'Ana', date: '1d', hash, selected: false, tabStop: false } });
}

type Wrapper = ReturnType<typeof mountRow>;
async function press(wrapper: Wrapper, button: number) {
  await wrapper.trigger('mousedown', { button });
  await wrapper.trigger('mouseup', { button: 0 });
  await wrapper.trigger('click', { button: 0 });
}
const activations = (wrapper: Wrapper) => (wrapper.emitted('activate') ?? []).length;

describe('GraphRow double click', () => {
  it('activates after two primary presses on the same commit', async () => {
    const wrapper = mountRow('abc1234');
    await press(wrapper, 0);
    await press(wrapper, 0);
    await wrapper.trigger('dblclick', { button: 0 });
    expect(activations(wrapper)).toBe(1);
  });

  it('ignores two right presses whose release reads as the left button', async () => {
    const wrapper = mountRow('abc1234');
    await press(wrapper, 2);
    await press(wrapper, 2);
    await wrapper.trigger('dblclick', { button: 0 });
    expect(activations(wrapper)).toBe(0);
  });

  it('ignores presses that straddle the row being reused for another commit', async () => {
    const wrapper = mountRow('abc1234');
    await press(wrapper, 0);
    await wrapper.setProps({ hash: 'def5678' });
    await press(wrapper, 0);
    await wrapper.trigger('dblclick', { button: 0 });
    expect(activations(wrapper)).toBe(0);
  });
});
