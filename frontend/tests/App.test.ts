import { flushPromises, mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import App from '../src/App.vue';
import { appI18n, setActiveLocale } from '../src/i18n';
import { installFakeShell, type FakeShell } from './support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActiveLocale('en');
});

const mountApp = () => mount(App, { global: { plugins: [createPinia(), appI18n] } });

describe('App', () => {
  it('shows the name and the version from app_info', async () => {
    shell.on('app_info', () => ({ version: '0.12.0', logFile: '/l/talvoru.log', logDir: '/l' }));
    const wrapper = mountApp();
    await flushPromises();
    expect(wrapper.get('h1').text()).toBe('Talvoru');
    expect(wrapper.get('[data-testid="app-version"]').text()).toBe('0.12.0');
    expect(shell.callsOf('app_info')).toEqual([{}]);
  });

  it('explains a failed app_info by its catalogue message', async () => {
    shell.on('app_info', () => {
      throw { code: 'op.timeout', message: 'late' };
    });
    const wrapper = mountApp();
    await flushPromises();
    expect(wrapper.get('[data-testid="app-version"]').text()).toBe('Version unavailable');
    expect(wrapper.get('[data-testid="app-error"]').text()).toBe('The operation took too long and was stopped.');
  });
});
