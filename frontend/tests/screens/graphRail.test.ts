// The graph rail beside the review: the window of commits around the selection.
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import { appI18n } from '../../src/i18n';
import GraphRail from '../../src/screens/graph/GraphRail.vue';
import type { CommitRow } from '../../src/schemas';
import { commitRow } from '../support/commitRows';

const commits: CommitRow[] = Array.from({ length: 40 }, (_, at) => commitRow(`h${at}`, { subject: `commit ${at}`, lane: at % 5 }));
const mountRail = (selectedIndex: number) => mount(GraphRail, { props: { commits, selectedIndex }, global: { plugins: [appI18n] } });
const shownSubjects = (wrapper: ReturnType<typeof mountRail>) =>
  wrapper.findAll('[data-testid="graph-rail-row"]').map((row) => row.attributes('title'));

describe('the graph rail', () => {
  it.each([
    ['in the middle', 20, 6, 34],
    ['near the top', 3, 0, 17],
    ['near the end', 38, 24, 39],
  ])('shows fourteen commits on each side of the selection %s, clamped to the list', (_name, selected, first, last) => {
    const wrapper = mountRail(selected);
    const subjects = shownSubjects(wrapper);
    expect(subjects[0]).toBe(`commit ${first}`);
    expect(subjects.at(-1)).toBe(`commit ${last}`);
    expect(subjects).toHaveLength(last - first + 1);
    expect(wrapper.get('[aria-current="true"]').attributes('aria-label')).toBe(`commit ${selected}`);
  });

  it('rings the selected commit on its lane, at most the third', () => {
    // Commit 24 is on lane 4, ringed on the rail's third lane (x 34), in row 14 of the window from commit 10.
    const ring = mountRail(24).get('.graph-rail__ring');
    expect(ring.attributes('style')).toContain('left: 27px');
    expect(ring.attributes('style')).toContain(`top: ${14 * 28 + 14 - 7}px`);
  });

  it('selects a commit by its button and goes back to the graph from the space beside them', async () => {
    const wrapper = mountRail(20);
    await wrapper.findAll('[data-testid="graph-rail-row"]')[2]!.trigger('click');
    expect(wrapper.emitted('select')).toEqual([[8]]);
    expect(wrapper.emitted('back')).toBeUndefined();
    await wrapper.get('[data-testid="graph-rail"]').trigger('click');
    expect(wrapper.emitted('back')).toHaveLength(1);
  });
});
