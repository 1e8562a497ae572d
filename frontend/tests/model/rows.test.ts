import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fileKindIcon } from '../../src/model/fileKindIcon';
import { motionDuration } from '../../src/model/rowMotion';
import { rowAtPlace } from '../../src/model/rowPlace';
import { armRowMotion, reducedMotion, rowMotionOn } from '../../src/stores/rowMotion';

describe('fileKindIcon', () => {
  it.each([
    ['README', 'file-text'],
    ['docs/LICENSE-MIT', 'file-text'],
    ['Makefile', 'file-terminal'],
    ['.eslintrc', 'file-cog'],
    ['.npmignore', 'file-cog'],
    ['.prettierrc.json', 'file-braces'],
    ['.profile', 'file'],
    ['Cargo.lock', 'file-lock'],
    ['cargo.lock', 'file'],
    ['src/', undefined],
    ['.env', 'file-key'],
    ['.env.local', 'file-key'],
    ['Dockerfile.dev', 'file-cog'],
    ['build\\CMakeLists.txt', 'file-code'],
    ['a/b/App.vue', 'file-code'],
    ['photo.JPG', 'file-image'],
    ['notes.txt', 'file-text'],
    ['archive.tar.gz', 'file-archive'],
    ['go.mod', 'file-cog'],
    ['changelog.weird', 'file-text'],
    ['font.woff2', 'file-type'],
    ['data.parquet', 'file-spreadsheet'],
    ['clip.mkv', 'file-video-camera'],
    ['song.opus', 'file-music'],
    ['binary', 'file'],
  ])('%s', (path, icon) => {
    expect(fileKindIcon(path)).toBe(icon);
  });
});

describe('row motion', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    reducedMotion.value = false;
  });

  it('reads the motion duration, 140 ms by default', () => {
    expect(motionDuration()).toBe(140);
    document.documentElement.style.setProperty('--motion-duration', '0.3s');
    expect(motionDuration()).toBe(300);
    document.documentElement.style.setProperty('--motion-duration', '90ms');
    expect(motionDuration()).toBe(90);
    document.documentElement.style.setProperty('--motion-duration', '-1s');
    expect(motionDuration()).toBe(140);
    document.documentElement.style.removeProperty('--motion-duration');
  });

  it('arming again restarts the timer of twice the duration', () => {
    expect(rowMotionOn('stash')).toBe(false);
    armRowMotion('stash');
    vi.advanceTimersByTime(200);
    armRowMotion('stash');
    vi.advanceTimersByTime(200);
    expect(rowMotionOn('stash')).toBe(true);
    expect(rowMotionOn('branches')).toBe(false);
    vi.advanceTimersByTime(81);
    expect(rowMotionOn('stash')).toBe(false);
  });

  it('reduced motion turns every list off', () => {
    armRowMotion('changes');
    reducedMotion.value = true;
    expect(rowMotionOn('changes')).toBe(false);
  });
});

describe('rowAtPlace', () => {
  it.each([
    ['a row still listed is itself, wherever it moved', ['a', 'b', 'c'], ['x', 'c', 'a', 'b'], 'b', 'b'],
    ['a row that went gives way to the next one still there', ['a', 'b', 'c', 'd'], ['a', 'd'], 'b', 'd'],
    ['rows come above it: still the next one by identity, not by index', ['a', 'b', 'c'], ['p', 'q', 'a', 'c'], 'b', 'c'],
    ['the last row gives way to the one before it', ['a', 'b', 'c'], ['a', 'b'], 'c', 'b'],
    ['all its neighbours gone: the row at its index', ['a', 'b', 'c'], ['x', 'y', 'z'], 'b', 'y'],
    ['past the end: the last row', ['a', 'b', 'c'], ['x'], 'c', 'x'],
    ['an emptied list: none', ['a'], [], 'a', null],
    ['a key the list never had: none', ['a', 'b'], ['a'], 'z', null],
  ])('%s', (_name, before, after, key, expected) => {
    expect(rowAtPlace(before, after, key)).toBe(expected);
  });
});
