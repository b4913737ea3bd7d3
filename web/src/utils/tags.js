// The two built-in label layouts. Positions and sizes are canvas pixels of the print page, whose
// canvas is CANVAS_WIDTH_PX × CANVAS_HEIGHT_PX (labelConstants.js); every text names PRINT_FONT.
// Every call builds a new list, so the logo address follows the page origin at the moment of the
// call and callers may change the result freely.
import { PRINT_FONT } from './labelConstants.js'

// Session storage key under which the chooser hands the chosen layout to the print page.
export const TEMPLATE_KEY = 'DetailedTag'
// The chosen layout's name beside it ("空标签（35mm*65mm）"), for the print results.
export const LAYOUT_NAME_KEY = 'DetailedTagName'

const TEXT_API = 'PTK_DrawText_TrueType'
const QR_API = 'PTK_DrawBar2D_QR'
const PICTURE_API = 'PTK_AnyGraphicsPrint'

// Absolute address of the RFID logo that the print service fetches when it prints.
export function getImgPath () {
  return new URL('./img/rfid.png', location.origin).href
}

const translate = (x, y) => `translate3d(${x}px,${y}px, 1px)`

const textParam = () => ({ type: 'text', value: '默认值', disabled: 'disabled' })
const pictureParam = (src) => ({ draggable: false, src })

// Hospital name at the top of both layouts, bound to column 1.
function hospitalName (x, y) {
  return {
    elementId: 'name',
    element: 'span',
    value: '医院名称',
    excelCol: 1,
    excelKey: '医院名称',
    fixedValue: false,
    print: { api: TEXT_API },
    param: textParam(),
    style: {
      position: 'absolute',
      transform: translate(x, y),
      width: '200px',
      height: '26px',
      'font-weight': 600,
      'font-size': '22px',
      'font-family': PRINT_FONT
    }
  }
}

function fixedText (elementId, value, y) {
  return {
    elementId,
    element: 'span',
    value,
    fixedValue: true,
    print: { api: TEXT_API },
    param: textParam(),
    style: {
      position: 'absolute',
      transform: translate(158, y),
      width: '200px',
      height: '18px',
      'font-weight': 600,
      'font-size': '16px',
      'font-family': PRINT_FONT
    }
  }
}

function qrCode (x, y, size) {
  return {
    elementId: 'img',
    element: 'img',
    print: { api: QR_API },
    param: pictureParam('./img/qrcode.png'),
    style: {
      position: 'absolute',
      transform: translate(x, y),
      width: `${size}px`,
      height: `${size}px`,
      v: 1,
      r: 9
    }
  }
}

function rfidLogo (x, y, width, height) {
  return {
    elementId: 'img2',
    element: 'img',
    print: { api: PICTURE_API, imgUrl: getImgPath() },
    param: pictureParam('./img/rfid.bmp'),
    style: {
      position: 'absolute',
      transform: translate(x, y),
      width: `${width}px`,
      height: `${height}px`
    }
  }
}

// The empty label: QR code on the left, hospital name and RFID code on the right,
// two fixed lines and the RFID logo in the bottom right corner.
export function tag1 () {
  return [
    hospitalName(158, 40),
    fixedText('text1', '关注禾澈云公众号', 128),
    fixedText('text2', '扫码报修/计量/保养', 148),
    qrCode(20, 40, 126),
    {
      elementId: 'text',
      element: 'span',
      value: 'Excel第2列数据',
      label: '',
      excelCol: 2,
      excelKey: 'RFID',
      excelTitle: '',
      print: { api: TEXT_API, w: 600 },
      param: textParam(),
      style: {
        position: 'absolute',
        transform: translate(158, 80),
        width: '220px',
        height: '19px',
        'font-family': PRINT_FONT,
        'white-space': 'nowrap',
        overflow: 'hidden',
        'text-overflow': 'ellipsis'
      }
    },
    rfidLogo(310, 130, 65, 40)
  ]
}

const DETAIL_TITLES = ['资产编号', '资产名称', '规格型号', '归属科室', '启用日期']
const DETAIL_FIRST_Y = 60
const DETAIL_LINE_STEP = 26

// The detailed label: RFID logo and hospital name at the top, QR code on the left and five
// title/value lines (columns 3 to 7) whose titles come from the imported sheet's headers.
export function tag2 () {
  const list = [
    hospitalName(160, 20),
    qrCode(20, 60, 125),
    rfidLogo(100, 20, 50, 30)
  ]
  let y = DETAIL_FIRST_Y
  for (let i = 1; i <= DETAIL_TITLES.length; i++) {
    list.push({
      elementId: `text${i}`,
      element: 'span',
      value: `Excel第${i + 2}列数据`,
      label: `动态值${i}：`,
      excelCol: i + 2,
      excelKey: DETAIL_TITLES[i - 1],
      dynamicLabel: true,
      excelTitle: '',
      print: { api: TEXT_API },
      param: textParam(),
      style: {
        'font-family': PRINT_FONT,
        width: '220px',
        height: '18px',
        position: 'absolute',
        transform: translate(160, y),
        'white-space': 'nowrap',
        overflow: 'hidden',
        'text-overflow': 'ellipsis'
      }
    })
    y += DETAIL_LINE_STEP
  }
  return list
}
