import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.useRealTimers();
});

describe('makeOperationId', () => {
  it('counts from 1 after load and differs within one millisecond', async () => {
    vi.resetModules();
    const { makeOperationId } = await import('../../src/bridge/operationId');
    vi.useFakeTimers({ now: 1_700_000_000_123 });
    const time = (1_700_000_000_123).toString(36);
    expect(makeOperationId()).toBe(`op-${time}-1`);
    expect(makeOperationId('stage')).toBe(`stage-${time}-2`);
    expect(makeOperationId('stage')).not.toBe(`stage-${time}-2`);
  });
});
