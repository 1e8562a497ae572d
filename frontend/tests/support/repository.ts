// The repository a test opened closes with the test. Its walk and the selected
// commit's diff stay open with the fake shell, and their status-bar labels come
// on a timer; Pinia makes a store's pinia the active one whenever one of its
// actions runs, so such a label in a later test (a slow machine spans it) would
// hand that test this test's stores. Closing ends the streams and the timers.
import { afterEach } from 'vitest';
import { useRepoStore } from '../../src/stores/repo';

export function closeRepositoryAfterEach(): void {
  afterEach(() => useRepoStore().close());
}
