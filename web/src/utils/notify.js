// Messages of the print page. They rest below the 50 px header bar (at the default 20 px they
// would hide the row buttons) and let clicks through while they slide in over it, so the
// operator can act at once; only their close button takes clicks (see notify.css).
import Message from 'element-ui/lib/message'
import './notify.css'

const MESSAGE_OFFSET = 60
const MESSAGE_CLASS = 'korvane-message'
// Refusals name a file and a reason: long enough to read them twice.
const DURATION_MS = { success: 3000, info: 3000, warning: 6000, error: 8000 }

export function notify (type, message) {
  return Message({ type, message, offset: MESSAGE_OFFSET, customClass: MESSAGE_CLASS, duration: DURATION_MS[type], showClose: type === 'error' })
}
