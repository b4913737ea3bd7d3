// Asks whether to print texts that will not fit the label: resolves true to print anyway, false
// to go back to the file. However many and however long the texts, the list scrolls inside the
// dialog and its buttons stay in the window; a long text is shown shortened, whole on hover.
import MessageBox from 'element-ui/lib/message-box'
import './confirmOverflow.css'

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
// Cell texts come from the operator's file: shown as text, never as markup.
const escaped = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c])

// About two lines of the dialog; a cell may hold tens of thousands of characters.
export const SHOWN_CHARS = 80
// The window's height less the dialog's title, intro, buttons and margins.
const LIST_HEIGHT = 'calc(100vh - 280px)'

function shortened (line) {
  const chars = [...String(line)]
  return chars.length <= SHOWN_CHARS ? chars.join('') : chars.slice(0, SHOWN_CHARS - 1).join('') + '…'
}

export function confirmOverflow ({ intro, lines }) {
  const items = lines.map((line) => `<li title="${escaped(line)}">${escaped(shortened(line))}</li>`).join('')
  const html = `<p>${escaped(intro)}</p>` +
    `<div class="overflow-scroll" style="max-height: ${LIST_HEIGHT}; overflow-y: auto"><ul class="overflow-list">${items}</ul></div>`
  return MessageBox.confirm(html, '文字超出标签', {
    dangerouslyUseHTMLString: true,
    confirmButtonText: '仍然打印',
    cancelButtonText: '返回修改',
    type: 'warning',
    customClass: 'overflow-confirm'
  }).then(() => true, () => false)
}
