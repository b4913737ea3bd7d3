// @vitest-environment node
import { describe, it, expect } from 'vitest'
import { renderShellPage, THEME_HREF } from './shell-page-plugin.js'

describe('shell page', () => {
  const html = renderShellPage({
    title: '标题',
    noscript: '<noscript>x</noscript>',
    vendorJs: 'js/chunk-vendors.0123abcd.js',
    appJs: 'js/app.89abcdef.js',
    appCss: ['css/app.00112233.css'],
    aboutJs: 'js/about.44556677.js',
    aboutCss: ['css/about.8899aabb.css']
  })

  it('orders the head and body as the web view should load them', () => {
    const order = [
      `<link rel="stylesheet" href="${THEME_HREF}">`,
      '<style>html,body,#app{height:100%;margin:0;padding:0}</style>',
      '<link rel="prefetch" href="/js/about.44556677.js">',
      '<link rel="prefetch" href="/css/about.8899aabb.css">',
      '<link rel="preload" as="style" href="/css/app.00112233.css">',
      '<link rel="modulepreload" href="/js/chunk-vendors.0123abcd.js">',
      '<link rel="modulepreload" href="/js/app.89abcdef.js">',
      '<link rel="stylesheet" href="/css/app.00112233.css">',
      '</head>',
      '<noscript>x</noscript>',
      '<div id="app"></div>',
      '<script type="module" src="/js/chunk-vendors.0123abcd.js"></script>',
      '<script type="module" src="/js/app.89abcdef.js"></script>',
      '</body>'
    ]
    const positions = order.map((line) => html.indexOf(line))
    expect(positions.every((p) => p >= 0)).toBe(true)
    expect([...positions].sort((a, b) => a - b)).toEqual(positions)
  })

  it('declares language, character set, viewport and icon', () => {
    expect(html).toContain('<html lang="en">')
    expect(html).toContain('<meta charset="utf-8">')
    expect(html).toContain('<meta name="viewport" content="width=device-width,initial-scale=1">')
    expect(html).toContain('<link rel="icon" href="/favicon.ico">')
  })
})
