import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { precompileMessages } from './vite/precompileMessages.ts';
import { preloadFaces } from './vite/preloadFaces.ts';

// Test builds (TALVORU_TEST_PAGES=1) add the component page, gallery.html, for
// the window's WebDriver suite; shipped builds never contain it.
const testPages = process.env.TALVORU_TEST_PAGES === '1';
// A build tree keeps its own output (TALVORU_FRONTEND_OUT), so trees with and
// without test pages do not overwrite each other's dist/.
const outDir = process.env.TALVORU_FRONTEND_OUT || 'dist';
const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// One style sheet, fonts as files: the shell embeds dist/ and the page's policy
// allows fonts only from its own origin (no data: URLs). The entry module holds
// what the home list needs; the screens it does not show are chunks of their
// own (screens/frame/later.ts), served from the same origin. With test pages
// the two entries share chunks too.
// Builds carry the catalogues' messages compiled (vite/precompileMessages.ts)
// and leave vue-i18n's message compiler out; tests and the dev server compile
// them at run time.
export default defineConfig(({ command }) => ({
  plugins: [vue(), precompileMessages(), preloadFaces()],
  define: {
    // Every component is a <script setup> or a plain function: no options API,
    // so Vue leaves out its merge of options and the instance proxy's lookups.
    __VUE_OPTIONS_API__: false,
    __VUE_PROD_DEVTOOLS__: false,
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: false,
    // No <i18n-t>, <i18n-n>, <i18n-d> or v-t: the page translates with t() only.
    __VUE_I18N_FULL_INSTALL__: false,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __TALVORU_TEST_PAGES__: testPages,
    ...(command === 'build' ? { __INTLIFY_DROP_MESSAGE_COMPILER__: true } : {}),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir,
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: {
      input: testPages ? { index: page('index.html'), gallery: page('gallery.html') } : page('index.html'),
      output: {
        // The style sheet is named after the entry, like the module.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    // A test fails on what it checks, never on a busy machine's pace (the
    // first import of a catalogue or a store is compiled on demand): the
    // limits only end a test that hangs.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
}));
