// The page's lint: JavaScript's and TypeScript's recommended rules, Vue's
// recommended rules for single-file components, and nothing that Prettier
// already decides (layout). TypeScript checks names, so `no-undef` is off.
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import { defineConfig } from 'eslint/config';
import vue from 'eslint-plugin-vue';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node, __TALVORU_TEST_PAGES__: 'readonly' },
    },
    rules: {
      'no-undef': 'off',
      // Names, paths and texts are checked for control characters on purpose.
      'no-control-regex': 'off',
      // The base components are single words (Button, Dialog, Toast).
      'vue/multi-word-component-names': 'off',
    },
  },
  {
    // Tests define small host components beside the test that mounts them.
    files: ['tests/**'],
    rules: { 'vue/one-component-per-file': 'off' },
  },
  prettier,
);
