// Asks whether to print texts that will not fit the label: resolves true to print anyway, false
// to go back to the file. With `onShow`, each line that names a sheet row carries a button that
// goes back and hands that row to `onShow`, so the operator can look at its label first.
import MessageBox from 'element-ui/lib/message-box'
import './confirmOverflow.css'

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
// Cell texts come from the operator's file: shown as text, never as markup.
const escaped = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c])
const BACK_CLASS = 'overflow-confirm__back'

function line (text, sheetRow, showable) {
  const show = showable && Number.isInteger(sheetRow)
    ? ` <button type="button" class="overflow-list__show" data-sheet-row="${sheetRow}">在标签上查看</button>`
    : ''
  return `<li>${escaped(text)}${show}</li>`
}

export function confirmOverflow ({ intro, lines, rows = [] }, { onShow } = {}) {
  const html = `<p>${escaped(intro)}</p><ul class="overflow-list">` +
    lines.map((text, i) => line(text, rows[i], Boolean(onShow))).join('') + '</ul>'
  let chosen = null
  // The box offers no way to close it from its message: a chosen row presses "返回修改".
  const choose = (event) => {
    const button = event.target.closest && event.target.closest('.overflow-confirm [data-sheet-row]')
    if (!button) return
    chosen = Number(button.dataset.sheetRow)
    const back = document.querySelector(`.overflow-confirm .${BACK_CLASS}`)
    if (back) back.click()
  }
  if (onShow) document.addEventListener('click', choose)
  return MessageBox.confirm(html, '文字超出标签', {
    dangerouslyUseHTMLString: true,
    confirmButtonText: '仍然打印',
    cancelButtonText: '返回修改',
    cancelButtonClass: BACK_CLASS,
    type: 'warning',
    customClass: 'overflow-confirm'
  }).then(() => true, () => false).then((print) => {
    document.removeEventListener('click', choose)
    if (!print && chosen !== null) onShow(chosen)
    return print
  })
}
