// Application entry of the label pages (print.html).
import Vue from 'vue'
import App from './App.vue'
import router from './router'
import './focus.css'

Vue.config.productionTip = false
// The UI kit is not installed whole: each page imports the components it uses (the chooser none,
// so its start needs none of the kit's code); their texts are the kit's default Simplified
// Chinese. The theme stylesheet is served beside the bundles and linked by print.html.

new Vue({
  router,
  render: (h) => h(App)
}).$mount('#app')
