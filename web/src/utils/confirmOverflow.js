// Asks whether to print texts that will not fit the label: resolves true to print anyway, false
// to go back to the file.
import MessageBox from 'element-ui/lib/message-box'
import './confirmOverflow.css'

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
// Cell texts come from the operator's file: shown as text, never as markup.
const escaped = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c])

export function confirmOverflow ({ intro, lines }) {
  const html = `<p>${escaped(intro)}</p><ul class="overflow-list">` +
    lines.map((line) => `<li>${escaped(line)}</li>`).join('') + '</ul>'
  return MessageBox.confirm(html, '文字超出标签', {
    dangerouslyUseHTMLString: true,
    confirmButtonText: '仍然打印',
    cancelButtonText: '返回修改',
    type: 'warning',
    customClass: 'overflow-confirm'
  }).then(() => true, () => false)
}
