// Writes the built print.html: theme stylesheet, inline style, prefetch hints for the print page
// bundle, preload hints for the start bundles, the application stylesheet, and at the end of the
// body the vendor then the application script. Vite's own injected tags are replaced wholesale so
// that the order is fixed and every address is root-absolute.

export const THEME_HREF = '/cdn/element-ui/2.15.1/theme-chalk/index.css'
const INLINE_STYLE = 'html,body,#app{height:100%;margin:0;padding:0}'

const pick = (html, re, fallback) => (html.match(re) || [])[1] ?? fallback

function cssOf (chunk) {
  return chunk && chunk.viteMetadata ? [...chunk.viteMetadata.importedCss] : []
}

export function renderShellPage ({ title, noscript, vendorJs, appJs, appCss, aboutJs, aboutCss }) {
  const abs = (file) => '/' + file
  const lines = [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width,initial-scale=1">',
    '<link rel="icon" href="/favicon.ico">',
    `<title>${title}</title>`,
    `<link rel="stylesheet" href="${THEME_HREF}">`,
    `<style>${INLINE_STYLE}</style>`,
    ...(aboutJs ? [`<link rel="prefetch" href="${abs(aboutJs)}">`] : []),
    ...aboutCss.map((f) => `<link rel="prefetch" href="${abs(f)}">`),
    ...appCss.map((f) => `<link rel="preload" as="style" href="${abs(f)}">`),
    `<link rel="modulepreload" href="${abs(vendorJs)}">`,
    `<link rel="modulepreload" href="${abs(appJs)}">`,
    ...appCss.map((f) => `<link rel="stylesheet" href="${abs(f)}">`),
    '</head>',
    '<body>',
    noscript,
    '<div id="app"></div>',
    `<script type="module" src="${abs(vendorJs)}"></script>`,
    `<script type="module" src="${abs(appJs)}"></script>`,
    '</body>',
    '</html>',
    ''
  ]
  return lines.join('\n')
}

export default function shellPage ({ vendorName = 'chunk-vendors', aboutName = 'about' } = {}) {
  return {
    name: 'korvane-shell-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler (html, { bundle, chunk }) {
        const chunks = Object.values(bundle).filter((c) => c.type === 'chunk')
        const vendor = chunks.find((c) => c.name === vendorName)
        const about = chunks.find((c) => c.name === aboutName)
        if (!chunk || !vendor) {
          throw new Error('shell page: entry or vendor bundle missing from the build')
        }
        return renderShellPage({
          title: pick(html, /<title>([\s\S]*?)<\/title>/, ''),
          noscript: pick(html, /(<noscript>[\s\S]*?<\/noscript>)/, ''),
          vendorJs: vendor.fileName,
          appJs: chunk.fileName,
          appCss: cssOf(chunk),
          aboutJs: about && about.fileName,
          aboutCss: cssOf(about)
        })
      }
    }
  }
}
