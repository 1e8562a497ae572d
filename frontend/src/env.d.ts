/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue';
  const component: DefineComponent<object, object, unknown>;
  export default component;
}

/** True in test builds (TALVORU_TEST_PAGES=1), which expose hooks for the window's suite. */
declare const __TALVORU_TEST_PAGES__: boolean;
