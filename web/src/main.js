// Application entry of the label pages (print.html).
import Vue from 'vue'
import ElementUI from 'element-ui'
import App from './App.vue'
import router from './router'

Vue.config.productionTip = false
// The whole kit with its default options; its own texts are the default Simplified Chinese.
// The theme stylesheet is served beside the bundles and linked by print.html.
Vue.use(ElementUI)

new Vue({
  router,
  render: (h) => h(App)
}).$mount('#app')
