// Hash-mode routes of the label pages. The print page, with the workbook reader and the print
// submission it alone uses, is a separate bundle fetched on the first visit of its route.
import Vue from 'vue'
import VueRouter from 'vue-router'
import FixedTagManage from '../views/fixed/FixedTagManage.vue'

Vue.use(VueRouter)

export const routes = [
  { path: '/', name: 'FixedTagManage', component: FixedTagManage },
  { path: '/DetailedTag', name: 'DetailedTag', component: () => import('../views/fixed/DetailedTag.vue') }
]

export function createRouter () {
  return new VueRouter({ mode: 'hash', routes })
}

export default createRouter()
