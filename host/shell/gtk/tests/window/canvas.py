import base64
import os
import time

from harness.checks import check, wait_for

from window.driven import driver, import_csv, open_print_page

# Rows of an element's box that hold ink, from the window's own pixels: WebDriver's screenshot of
# the page, cut to the element's box and decoded in the page. A pixel darker than 224 in any
# channel is ink on the white label.
INK_ROWS_SCRIPT = """
const [data, id, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]]
const box = document.getElementById(id).getBoundingClientRect()
const scale = window.devicePixelRatio || 1
const [left, top] = [Math.round(box.left * scale), Math.round(box.top * scale)]
const [width, height] = [Math.round(box.width * scale), Math.round(box.height * scale)]
const image = new Image()
image.onload = () => {
  const canvas = document.createElement('canvas')
  canvas.width = image.width
  canvas.height = image.height
  const context = canvas.getContext('2d')
  context.drawImage(image, 0, 0)
  const pixels = context.getImageData(left, top, width, height).data
  const ink = []
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4
      if (pixels[i] < 224 || pixels[i + 1] < 224 || pixels[i + 2] < 224) { ink.push(y); break }
    }
  }
  done({ height, ink })
}
image.onerror = () => done(null)
image.src = 'data:image/png;base64,' + data
"""


def case_canvas(s):
    """The label canvas in this window's own web engine shows every text whole: no text's ink
    reaches the top or bottom pixel row of its box, capitals, descenders and brackets included."""
    session = driver(s, [])
    open_print_page(session, "tag2")
    name = "岚朔 (Qy) 医院"
    import_csv(
        s,
        session,
        "descenders.csv",
        [
            "医院名称,RFID,出厂编号：,资产名称：,规格型号：,归属科室：,启用日期：",
            f"{name},B00000945400001369FFFFFF,SE-Mgjpqy(09),离心机 [A1]gy,KDC-(104)Qj,总务办 {{B}}py,2013-03-02",
        ],
    )
    wait_for(
        "the imported row on the canvas",
        lambda: session.script("return document.getElementById('name').textContent") == name,
        20,
    )
    session.script("document.querySelectorAll('#tag img').forEach((i) => { i.style.visibility = 'hidden' })")
    wait_for(
        "the canvas face",
        lambda: session.script(
            "return document.fonts.status === 'loaded' && [...document.fonts].every((f) => f.status !== 'loading')"
        ),
        20,
    )
    time.sleep(0.3)  # one more frame drawn with the loaded face
    shot = session.session_call("GET", "/screenshot")
    os.makedirs(s.args.artifacts, exist_ok=True)
    with open(os.path.join(s.args.artifacts, "window-canvas-tag2.png"), "wb") as f:
        f.write(base64.b64decode(shot))
    for element_id in ["name", "text1", "text2", "text3", "text4", "text5"]:
        rows = session.session_call("POST", "/execute/async", {"script": INK_ROWS_SCRIPT, "args": [shot, element_id]})
        text = session.script(f"return document.getElementById('{element_id}').textContent")
        check(rows is not None and rows["ink"], f'{element_id} "{text}" shows no ink')
        ink, height = rows["ink"], rows["height"]
        check(
            ink[0] > 0 and ink[-1] < height - 1,
            f'{element_id} "{text}": ink on rows {ink[0]}..{ink[-1]} of a {height} px box touches its edge',
        )
    session.close()


CASES = {"canvas": case_canvas}
