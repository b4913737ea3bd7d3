// Asks once, before tags are spent, everything the checks found: resolves { print, rewrite }.
import Vue from 'vue'
import PrintCheck from '../views/fixed/components/PrintCheck.vue'

const CLOSE_ANIMATION_MS = 400

export function confirmPrint (props) {
  return new Promise((resolve) => {
    const vm = new (Vue.extend(PrintCheck))({ propsData: props })
    vm.$on('decide', (decision) => {
      resolve(decision)
      setTimeout(() => {
        vm.$destroy()
        vm.$el.remove()
      }, CLOSE_ANIMATION_MS)
    })
    vm.$mount()
    document.body.appendChild(vm.$el)
  })
}
