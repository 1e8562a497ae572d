import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { watch } from 'vue';
import { useOperationsStore } from '../../src/stores/operations';

let ops: ReturnType<typeof useOperationsStore>;
beforeEach(() => {
  setActivePinia(createPinia());
  ops = useOperationsStore();
});

const ids = () => ops.operations.map((entry) => entry.opId);

describe('operations store', () => {
  it('starts empty and idle', () => {
    expect(ops.operations).toEqual([]);
    expect(ops.current).toBeNull();
    expect(ops.isBusy).toBe(false);
    expect(ops.currentFraction).toBeNull();
  });

  it('prefers the latest foreground entry, else the first background one', () => {
    ops.start('scan-1', 'scanning', undefined, { background: true, params: { folder: '/f' } });
    expect(ops.isBusy).toBe(true);
    expect(ops.current?.opId).toBe('scan-1');
    ops.start('read-2', 'readingChanges', undefined, { background: true });
    expect(ops.current?.opId).toBe('scan-1');
    ops.start('merge-3', 'merging');
    ops.start('scan-4', 'scanning', undefined, { background: true });
    expect(ops.current?.opId).toBe('merge-3');
    ops.finish('merge-3');
    expect(ops.current?.opId).toBe('scan-1');
  });

  it('counts progress only against a total', () => {
    ops.start('a', 'fetching');
    expect(ops.current).not.toHaveProperty('done');
    ops.progress('a', 3);
    expect(ops.current?.done).toBe(3);
    expect(ops.currentFraction).toBeNull();
    ops.progress('a', 3, 10);
    expect(ops.currentFraction).toBeCloseTo(0.3);
    ops.progress('a', 12);
    expect(ops.current?.total).toBe(10);
    expect(ops.currentFraction).toBe(1);
    ops.start('b', 'bulk.fetch', 0);
    ops.progress('b', 0);
    expect(ops.currentFraction).toBeNull();
  });

  it('restarting an id leaves one entry, at the end, back at 0', () => {
    ops.start('a', 'bulk.pull', 4, { cancellable: true });
    ops.start('b', 'staging');
    ops.progress('a', 3);
    ops.start('a', 'bulk.pull', 4);
    expect(ids()).toEqual(['b', 'a']);
    expect(ops.current).toMatchObject({ opId: 'a', done: 0, total: 4 });
    expect(ops.current).not.toHaveProperty('cancellable');
  });

  it('ignores ids it does not hold', () => {
    ops.start('a', 'staging');
    const before = ops.operations;
    ops.finish('zzz');
    ops.progress('zzz', 1, 2);
    ops.setDetail('zzz', 'x');
    ops.setParams('zzz', { a: 'b' });
    expect(ops.operations).toBe(before);
  });

  it('replaces entries instead of changing them, so watchers see each change', async () => {
    ops.start('a', 'pushing', undefined, { params: { branch: 'main', remote: 'origin' } });
    const first = ops.current;
    let changes = 0;
    watch(
      () => ops.current,
      () => (changes += 1),
      { flush: 'sync' },
    );
    ops.setDetail('a', 'Writing objects: 50%');
    ops.setParams('a', { branch: 'dev', remote: 'fork' });
    expect(changes).toBe(2);
    expect(first).toMatchObject({ params: { branch: 'main', remote: 'origin' } });
    expect(first).not.toHaveProperty('detail');
    expect(ops.current).toMatchObject({ detail: 'Writing objects: 50%', params: { branch: 'dev', remote: 'fork' } });
    expect(ops.current!.startedAt).toBeLessThanOrEqual(Date.now());
  });
});
