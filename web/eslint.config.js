// ESLint for the front end, the browser tests and the benchmarks. Run from the repository's root
// (`npm run lint` in web/ does so), so that e2e/ and bench/ are inside the linted base path.
import js from '@eslint/js'
import vue from 'eslint-plugin-vue'
import globals from 'globals'

export default [
  {
    ignores: ['**/node_modules/**', 'web/dist/**', 'build*/**', 'artifacts/**'],
  },
  js.configs.recommended,
  // Vue 2.7: the plugin's rules for Vue 2 templates and components.
  ...vue.configs['flat/vue2-recommended'],
  {
    // Vue 2's compiler keeps the blanks around a text (condensed to one space, never trimmed), so
    // breaking `<b>text</b>` onto three lines would change the texts the pages show and tests read.
    rules: {
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
    },
  },
  {
    files: ['web/src/**/*.{js,vue}', 'web/public/**/*.js', 'web/scripts/*.browser.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // The landing page's script is a classic script: its top-level names are meant for the page.
    files: ['web/public/**/*.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['web/*.config.js', 'web/scripts/**/*.{js,mjs}', 'e2e/**/*.mjs', 'bench/**/*.mjs'],
    ignores: ['web/scripts/*.browser.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Unit tests run in Vitest with jsdom: browser and Node names alike.
    files: ['web/**/*.test.js', 'web/src/**/__tests__/**/*.js', 'web/src/**/__fixtures__/**/*.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
]
