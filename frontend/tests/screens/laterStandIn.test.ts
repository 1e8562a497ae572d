// A later component with a stand-in: the stand-in holds its place from the
// first render until the chunk is in, then the component takes it, with its props.
import { mount } from '@vue/test-utils';
import { defineComponent, h } from 'vue';
import { describe, expect, it } from 'vitest';
import { later } from '../../src/screens/frame/later';

const StandIn = defineComponent({ render: () => h('button', { 'data-part': 'stand-in' }) });
const Counting = defineComponent({
  props: { n: { type: Number, required: true } },
  setup: (props) => () => h('button', { 'data-part': 'counting' }, String(props.n)),
});

describe('later with a stand-in', () => {
  it('draws the stand-in until its chunk arrives, then the component', async () => {
    let arrive!: (module: { default: typeof Counting }) => void;
    const Late = later(() => new Promise<{ default: typeof Counting }>((resolve) => (arrive = resolve)), StandIn);
    const wrapper = mount(defineComponent({ render: () => h(Late, { n: 3 }) }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(wrapper.find('button').attributes('data-part')).toBe('stand-in');
    // As a dynamic import answers: a module namespace.
    arrive({ default: Counting, [Symbol.toStringTag]: 'Module' } as { default: typeof Counting });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(wrapper.find('button').attributes('data-part')).toBe('counting');
    expect(wrapper.text()).toBe('3');
  });
});
