// A loading indicator for work that may take a while: shown only once the work has lasted
// SHOW_AFTER_MS, so quick imports and prints do not flash it. It covers the page, which keeps
// drawing and answering while the work runs in a worker or between sent jobs.
import Loading from 'element-ui/lib/loading'

export const SHOW_AFTER_MS = 300

export function startProgress (text) {
  let shownText = text
  let instance = null
  const timer = setTimeout(() => {
    instance = Loading.service({ fullscreen: true, lock: true, text: shownText, customClass: 'work-progress' })
  }, SHOW_AFTER_MS)
  return {
    update (next) {
      shownText = next
      if (instance) instance.setText(next)
    },
    close () {
      clearTimeout(timer)
      if (instance) instance.close()
      instance = null
    }
  }
}
