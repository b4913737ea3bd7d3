// @vitest-environment jsdom
// @vitest-environment-options {"url": "http://127.0.0.1:1314/print.html#/"}
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { mount, createLocalVue } from '@vue/test-utils'
import VueRouter from 'vue-router'
import FixedTagManage from './FixedTagManage.vue'
import { tag1, tag2 } from '../../utils/tags.js'

const localVue = createLocalVue()
localVue.use(VueRouter)

function setup () {
  const router = new VueRouter({
    mode: 'abstract',
    routes: [
      { path: '/', component: FixedTagManage },
      { path: '/DetailedTag', component: { render: (h) => h('div', 'print page') } }
    ]
  })
  // What the print page would find in storage when its route is entered.
  const seenOnEntry = []
  router.beforeEach((to, from, next) => {
    if (to.path === '/DetailedTag') seenOnEntry.push(sessionStorage.getItem('DetailedTag'))
    next()
  })
  router.push('/')
  const wrapper = mount({ render: (h) => h('router-view') }, { localVue, router, attachTo: document.body })
  return { router, wrapper, seenOnEntry }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('FixedTagManage', () => {
  beforeEach(() => sessionStorage.clear())
  afterEach(() => { document.body.innerHTML = '' })

  it('shows the title, the back arrow and two entries with pictures and captions', () => {
    const { wrapper } = setup()
    expect(wrapper.find('.header .title').text()).toBe('请选择标签打印')
    expect(wrapper.find('.header i.el-icon-back').exists()).toBe(true)
    const entries = wrapper.findAll('.entry')
    expect(entries).toHaveLength(2)
    const shown = entries.wrappers.map((e) => ({
      src: e.find('.card img').attributes('src'),
      style: e.find('.card img').attributes('style'),
      caption: e.find('.caption').text()
    }))
    expect(shown).toEqual([
      { src: '/img/tag1.png', style: 'left: 12px; top: 26px;', caption: '空标签（35mm*65mm）' },
      { src: '/img/tag2.png', style: 'left: 10px; top: 6px;', caption: '详细标（35mm*65mm）' }
    ])
  })

  it.each([
    ['card', 0, '.card', tag1],
    ['caption', 0, '.caption', tag1],
    ['card', 1, '.card', tag2],
    ['caption', 1, '.caption', tag2]
  ])('clicking the %s of entry %i stores the layout, then opens the print page', async (_, index, part, build) => {
    const { router, wrapper, seenOnEntry } = setup()
    await wrapper.findAll('.entry').at(index).find(part).trigger('click')
    await flush()
    expect(router.currentRoute.path).toBe('/DetailedTag')
    const expected = JSON.stringify(build())
    expect(sessionStorage.getItem('DetailedTag')).toBe(expected)
    expect(seenOnEntry).toEqual([expected])
  })

  it('replaces the stored layout on a later choice', async () => {
    const { router, wrapper } = setup()
    await wrapper.findAll('.entry').at(0).trigger('click')
    await flush()
    router.push('/')
    await flush()
    await wrapper.findAll('.entry').at(1).trigger('click')
    await flush()
    expect(JSON.parse(sessionStorage.getItem('DetailedTag')).map((el) => el.elementId))
      .toEqual(['name', 'img', 'img2', 'text1', 'text2', 'text3', 'text4', 'text5'])
  })

  it.each([['Enter', 'enter'], ['Space', 'space']])('the keyboard reaches every control: %s on an entry chooses it, on the arrow steps back', async (_, key) => {
    const { router, wrapper } = setup()
    const controls = [wrapper.find('.header i.el-icon-back'), ...wrapper.findAll('.entry').wrappers]
    expect(controls.map((c) => [c.attributes('tabindex'), c.attributes('role')])).toEqual(controls.map(() => ['0', 'button']))
    const back = vi.spyOn(router, 'back').mockImplementation(() => {})
    await controls[0].trigger(`keydown.${key}`)
    expect(back).toHaveBeenCalledTimes(1)
    await controls[2].trigger(`keydown.${key}`)
    await flush()
    expect(router.currentRoute.path).toBe('/DetailedTag')
    expect(sessionStorage.getItem('DetailedTag')).toBe(JSON.stringify(tag2()))
  })

  it('steps back in the history from the back arrow', async () => {
    const { router, wrapper } = setup()
    const back = vi.spyOn(router, 'back').mockImplementation(() => {})
    await wrapper.find('.header i.el-icon-back').trigger('click')
    expect(back).toHaveBeenCalledTimes(1)
  })

  it('stays on the chooser when the layout cannot be stored', async () => {
    const { router, wrapper } = setup()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('QuotaExceededError') })
    await wrapper.findAll('.entry').at(0).trigger('click')
    await flush()
    expect(router.currentRoute.path).toBe('/')
    expect(errors).toHaveBeenCalled()
    setItem.mockRestore()
    errors.mockRestore()
  })
})
