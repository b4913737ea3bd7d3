// @vitest-environment jsdom
import { describe, it, expect } from 'vitest'
import router, { routes } from './index.js'
import FixedTagManage from '../views/fixed/FixedTagManage.vue'

describe('router', () => {
  it('runs in hash mode with exactly the chooser and the print page', () => {
    expect(router.mode).toBe('hash')
    expect(routes.map((r) => [r.path, r.name])).toEqual([['/', 'FixedTagManage'], ['/DetailedTag', 'DetailedTag']])
    expect(routes[0].component).toBe(FixedTagManage)
  })

  it('loads the print page only when its route is resolved', async () => {
    const load = routes[1].component
    expect(typeof load).toBe('function')
    const module = await load()
    expect(module.default.name).toBe('DetailedTag')
  })

  it('matches no other route', () => {
    expect(router.resolve('/nothing-here').route.matched).toHaveLength(0)
  })
})
