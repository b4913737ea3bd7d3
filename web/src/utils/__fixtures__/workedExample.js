// The sample row of the seven-column template workbook and the job a test print of the empty
// label (tag1) makes of it, entry for entry. Shared by the job builder's unit tests and the
// browser tests (plain ES module: no bundler features).

export const SAMPLE_RFID = 'B00000945400001369FFFFFF'

export const sampleRow = () => ({
  '医院名称@:0': '岚朔科技集团',
  'RFID@:1': SAMPLE_RFID,
  '出厂编号：@:2': 'SE-M21203400090',
  '资产名称：@:3': '低速离心机',
  '规格型号：@:4': 'KDC-1044',
  '归属科室：@:5': '总务办',
  '启用日期：@:6': '2013-03-02'
})

export function workedExample ({ base, logo, rfid = SAMPLE_RFID }) {
  return [
    { PTK_OpenUSBPort: 255 },
    { PTK_ClearBuffer: '' },
    { PTK_SetDarkness: 10 },
    { PTK_SetPrintSpeed: 4 },
    { PTK_SetDirection: 'B' },
    { PTK_SetLabelHeight: '420,60,0,false' },
    { PTK_SetLabelWidth: 780 },
    { PTK_DrawText_TrueType: '316,80,52,0,微软雅黑,1,800,0,0,0,岚朔科技集团' },
    { PTK_DrawText_TrueType: '316,256,36,0,微软雅黑,1,800,0,0,0,关注禾澈云公众号' },
    { PTK_DrawText_TrueType: '316,296,36,0,微软雅黑,1,800,0,0,0,扫码报修/计量/保养' },
    { PTK_DrawBar2D_QR: `40,80,0,0,0,7,0,1,8,${base}/sn/${rfid}` },
    { PTK_DrawText_TrueType: `316,160,38,0,微软雅黑,1,600,0,0,0,${rfid}` },
    { PTK_AnyGraphicsPrint: `620,260,picture,${logo},0,130,80,0` },
    { PTK_RWRFIDLabel: `1,0,0,4,1,${rfid}` },
    { PTK_PrintLabel: '1,1' },
    { PTK_CloseUSBPort: '' }
  ]
}
