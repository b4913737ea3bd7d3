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

// Chunks follow the module graph, never file names. A root is the entry or a module that some
// module loads by a dynamic import; a module belongs to the roots whose static imports reach it.
// What the entry reaches loads at start (the packages apart, as the vendor chunk); what the print
// page (loaded by the start's router) reaches is the print page bundle; what only a dynamic import
// inside the print page reaches (the sheet reader) is a chunk of its own.
function makeChunkSorter () {
  const rootsMemo = new Map()
  const rootsOf = (id, getModuleInfo, seen = new Set()) => {
    if (rootsMemo.has(id)) return rootsMemo.get(id)
    if (seen.has(id)) return new Set()
    seen.add(id)
    const info = getModuleInfo(id)
    const roots = new Set()
    if (info && (info.isEntry || info.dynamicImporters.length > 0)) roots.add(id)
    if (info) for (const importer of info.importers) rootsOf(importer, getModuleInfo, seen).forEach((r) => roots.add(r))
    if (seen.size === 1) rootsMemo.set(id, roots) // partial sets of a walk through a cycle are not kept
    return roots
  }
  // Dynamic imports between a root and the entry: 0 for the entry, 1 for the print page.
  const depthMemo = new Map()
  const depthOf = (root, getModuleInfo, seen = new Set()) => {
    if (depthMemo.has(root)) return depthMemo.get(root)
    const info = getModuleInfo(root)
    if (info.isEntry) return 0
    if (seen.has(root)) return Infinity
    seen.add(root)
    let depth = Infinity
    for (const importer of info.dynamicImporters) {
      for (const r of rootsOf(importer, getModuleInfo)) depth = Math.min(depth, 1 + depthOf(r, getModuleInfo, seen))
    }
    depthMemo.set(root, depth)
    return depth
  }
  return (id, { getModuleInfo }) => {
    const depth = Math.min(...[...rootsOf(id, getModuleInfo)].map((r) => depthOf(r, getModuleInfo)))
    if (depth > 1 && depth < Infinity) return SHEET_READER
    if (depth === 1) return ABOUT
    // Reached from the entry, or from nothing at all (helpers the bundler adds).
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
