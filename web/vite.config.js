import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue2'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'
import shellPage from './scripts/shell-page-plugin.js'
import packageAssets from './scripts/package-assets-plugin.js'

const VENDOR = 'chunk-vendors'
const ABOUT = 'about'
const APP = 'app'
// The sheet reader on the page thread, fetched only where its worker cannot run.
const SHEET_READER = 'sheet-reader'
const readerOnly = (id) => /[\\/]node_modules[\\/]xlsx[\\/]/.test(id) ||
  (/[\\/]src[\\/]utils[\\/]sheet[\\/]/.test(id) && !/(sheetRows|importRefusal|readSheetRowsAsync)\.js$/.test(id))

// Modules that the entry reaches through static imports alone load at start; everything else is
// reached only through the print page's dynamic import and belongs to the print page bundle.
function makeChunkSorter () {
  const memo = new Map()
  const reachedAtStart = (id, getModuleInfo, seen = new Set()) => {
    if (memo.has(id)) return memo.get(id)
    if (seen.has(id)) return false
    seen.add(id)
    const info = getModuleInfo(id)
    const result = !!info && (info.isEntry || info.importers.some((imp) => reachedAtStart(imp, getModuleInfo, seen)))
    if (result || seen.size === 1) memo.set(id, result)
    return result
  }
  return (id, { getModuleInfo }) => {
    if (!reachedAtStart(id, getModuleInfo)) return readerOnly(id) ? SHEET_READER : ABOUT
    if (id.includes('node_modules') || id.includes('commonjsHelpers')) return VENDOR
    // Named explicitly: an unassigned helper would follow the print page bundle that imports it too.
    return APP
  }
}

const require = createRequire(import.meta.url)

export default defineConfig({
  base: '/',
  // In the browser build Element UI requires 'vue' through CommonJS and would get a second copy
  // of Vue (the CommonJS build) whose reactivity the application's components do not share: one
  // copy for everyone. Under Vitest, Node already resolves both to the one CommonJS build.
  resolve: process.env.VITEST
    ? {}
    : { alias: [{ find: /^vue$/, replacement: require.resolve('vue/dist/vue.runtime.esm.js') }] },
  plugins: [vue(), shellPage({ vendorName: VENDOR, aboutName: ABOUT }), packageAssets()],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js', 'scripts/**/*.test.js'],
    // The preview-table tests mount thousands of rows in jsdom; on a loaded 2-core machine they
    // can take longer than the default 5 s without anything being wrong.
    testTimeout: 30000
  },
  // The sheet reader's worker: one classic script beside the bundles (see readSheetRowsAsync.js).
  worker: {
    format: 'iife',
    rollupOptions: {
      output: { hashCharacters: 'hex', entryFileNames: 'js/[name].[hash:8].js', chunkFileNames: 'js/[name].[hash:8].js' }
    }
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '',
    sourcemap: false,
    // The web view supports module preloading; keep Vite's helper for the print page's stylesheet.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      input: { [APP]: fileURLToPath(new URL('./print.html', import.meta.url)) },
      output: {
        hashCharacters: 'hex',
        entryFileNames: 'js/[name].[hash:8].js',
        chunkFileNames: 'js/[name].[hash:8].js',
        assetFileNames: (asset) => (asset.names || [asset.name]).some((n) => n && n.endsWith('.css'))
          ? 'css/[name].[hash:8][extname]'
          : 'media/[name].[hash:8][extname]',
        manualChunks: makeChunkSorter()
      }
    }
  }
})
