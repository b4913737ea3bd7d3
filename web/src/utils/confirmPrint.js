// Asks once, before tags are spent, everything the checks found: resolves { print, rewrite }.
import Vue from 'vue'
import PrintCheck from '../views/fixed/components/PrintCheck.vue'

export function confirmPrint (props) {
  return new Promise((resolve) => {
    const vm = new (Vue.extend(PrintCheck))({ propsData: props })
    vm.$on('decide', resolve)
    // Gone from the page once it has faded out.
    vm.$on('closed', () => {
      vm.$destroy()
      vm.$el.remove()
    })
    vm.$mount()
    document.body.appendChild(vm.$el)
  })
}
