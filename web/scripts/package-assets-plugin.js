// Copies files of installed packages into the built tree at build time: the UI kit's theme with
// its icon font, and the landing page's fonts with their licences. They are large or belong to
// the packages, so they are neither bundled nor kept in the repository. The label canvas's
// stand-in face is made from one of them (scripts/canvas-face.py, Debian's fonttools).
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const require = createRequire(import.meta.url)
const packageDir = (name) => path.dirname(require.resolve(`${name}/package.json`))
const here = path.dirname(fileURLToPath(import.meta.url))

// The stand-in face, made once per source and script and kept beside the installed packages.
function canvasFace (source) {
  const script = path.join(here, 'canvas-face.py')
  const folder = path.join(here, '..', 'node_modules', '.canvas-face')
  const target = path.join(folder, 'SourceHanSansSC-Medium-canvas.otf')
  const newer = (a, b) => statSync(a).mtimeMs >= statSync(b).mtimeMs
  if (!existsSync(target) || !newer(target, source) || !newer(target, script)) {
    mkdirSync(folder, { recursive: true })
    // Debian's interpreter: Debian's fonttools belongs to it, whatever python3 comes first in PATH.
    execFileSync('/usr/bin/python3', [script, source, target], { stdio: 'inherit' })
  }
  return target
}

export function packageAssets () {
  const theme = path.join(packageDir('element-ui'), 'lib', 'theme-chalk')
  const nunito = packageDir('@fontsource/nunito')
  const sourceHan = packageDir('node-source-han-sans-sc')
  return [
    ['cdn/element-ui/2.15.1/theme-chalk/index.css', path.join(theme, 'index.css')],
    ['cdn/element-ui/2.15.1/theme-chalk/fonts/element-icons.woff', path.join(theme, 'fonts', 'element-icons.woff')],
    ['cdn/element-ui/2.15.1/theme-chalk/fonts/element-icons.ttf', path.join(theme, 'fonts', 'element-icons.ttf')],
    ['assets/fonts/nunito-v16-latin-regular.woff2', path.join(nunito, 'files', 'nunito-latin-400-normal.woff2')],
    ['assets/fonts/OFL.txt', path.join(nunito, 'LICENSE')],
    ['assets/fonts/SourceHanSansSC-Medium-2.otf', path.join(sourceHan, 'SourceHanSansSC-Medium.otf')],
    ['assets/fonts/SourceHanSansSC-Light-2.otf', path.join(sourceHan, 'SourceHanSansSC-Light.otf')],
    ['assets/fonts/SourceHanSansSC-Medium-canvas.otf', canvasFace(path.join(sourceHan, 'SourceHanSansSC-Medium.otf'))],
    ['assets/fonts/LICENSE-SourceHanSansSC.txt', path.join(sourceHan, 'LICENSE')]
  ]
}

const CONTENT_TYPES = { '.css': 'text/css', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf', '.otf': 'font/otf', '.txt': 'text/plain; charset=utf-8' }

export default function packageAssetsPlugin () {
  return {
    name: 'korvane-package-assets',
    // The development server answers the same addresses straight from the packages.
    configureServer (server) {
      const files = new Map(packageAssets().map(([fileName, from]) => ['/' + fileName, from]))
      server.middlewares.use((req, res, next) => {
        const from = files.get(decodeURIComponent((req.url || '').split('?')[0]))
        if (!from) return next()
        res.setHeader('Content-Type', CONTENT_TYPES[path.extname(from)] || 'application/octet-stream')
        res.end(readFileSync(from))
      })
    },
    generateBundle () {
      for (const [fileName, from] of packageAssets()) {
        this.emitFile({ type: 'asset', fileName, source: readFileSync(from) })
      }
    }
  }
}
