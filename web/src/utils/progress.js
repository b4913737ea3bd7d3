// A loading indicator for work that may take a while: shown only once the work has lasted
// SHOW_AFTER_MS, so quick prints do not flash it, or at once where the operator waits for it
// (`delayMs: 0`). It covers the page, which keeps drawing and answering while the work runs in a
// worker or between sent jobs; its text stands on a card of its own (see progress.css), never
// over the label's texts.
import Loading from 'element-ui/lib/loading'
import './progress.css'

export const SHOW_AFTER_MS = 300

export function startProgress (text, { delayMs = SHOW_AFTER_MS } = {}) {
  let shownText = text
  let instance = null
  const show = () => {
    instance = Loading.service({ fullscreen: true, lock: true, text: shownText, customClass: 'work-progress' })
  }
  const timer = delayMs > 0 ? setTimeout(show, delayMs) : null
  if (delayMs <= 0) show()
  return {
    update (next) {
      shownText = next
      if (instance) instance.setText(next)
    },
    // Gone at once: the kit's close keeps the mask in the page for its fade-out (a few frames,
    // longer on a busy machine), and there it would still catch the clicks meant for the page.
    close () {
      clearTimeout(timer)
      if (instance) {
        instance.close()
        instance.$el.remove()
      }
      instance = null
    }
  }
}
