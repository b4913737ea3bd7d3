// The check before tags are spent: when every printable row was written before, the footer names
// the tick box that would print them, and ticking it offers the print.
import { describe, it, expect, afterEach } from 'vitest'
import Vue from 'vue'
import ElementUI from 'element-ui'
import PrintCheck from '../PrintCheck.vue'

Vue.use(ElementUI)
Vue.config.productionTip = false
Vue.config.devtools = false

const mounted = []
afterEach(() => {
  mounted.splice(0).forEach((vm) => vm.$destroy())
  document.body.innerHTML = ''
})

function mountCheck (propsData) {
  const vm = new (Vue.extend(PrintCheck))({ propsData }).$mount(document.body.appendChild(document.createElement('div')))
  mounted.push(vm)
  return vm
}

const written = (sheetRow, code) => ({ sheetRow, code, job: 3, at: '2026-12-18T01:02:03Z', tag: 'written' })
const footer = (vm) => vm.$el.querySelector('.el-dialog__footer')
const printButton = (vm) => [...footer(vm).querySelectorAll('button')].find((b) => /^\s*打印 \d+ 张\s*$/.test(b.textContent))

describe('PrintCheck', () => {
  it.each([
    ['every row written before: the footer names the tick box', { history: [written(2, 'E200'), written(3, 'E201')], printable: 2 },
      '没有可以打印的行：勾选上面的“也重新写入这 2 行”才会打印它们'],
    ['nothing printable and nothing a tick would change', { invalid: [{ sheetRow: 2, code: 'E2G', text: '第 3 个字符是字母“G”（十六进制只有 A–F）' }], printable: 0 },
      '没有可以打印的行']
  ])('%s', async (_, props, word) => {
    const vm = mountCheck(props)
    await Vue.nextTick()
    expect(footer(vm).querySelector('.print-check__nothing').textContent.trim()).toBe(word)
    expect(printButton(vm)).toBe(undefined)
  })

  it('ticking "也重新写入" offers the print of those rows', async () => {
    const vm = mountCheck({ history: [written(2, 'E200'), written(3, 'E201')], printable: 2 })
    await Vue.nextTick()
    vm.$el.querySelector('.print-check__rewrite input').click()
    await Vue.nextTick()
    expect(footer(vm).querySelector('.print-check__nothing')).toBe(null)
    expect(printButton(vm).textContent.trim()).toBe('打印 2 张')
  })
})
