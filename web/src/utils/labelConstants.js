// The label and the numbers every part of the print page shares: its size in millimetres, the
// printer's dots and the canvas's pixels derived from it, the first data row's place in the
// sheet and the face the texts are printed in. Defined here only; every user imports them.

// The label stock: 65 mm wide, 35 mm high, a 5 mm gap between two labels.
export const LABEL_WIDTH_MM = 65
export const LABEL_HEIGHT_MM = 35
export const LABEL_GAP_MM = 5

// The printer the jobs are made for (POSTEK's UHF RFID printer, 300 dpi) counts 12 dots a
// millimetre. A job states positions and sizes in its dots only, never in millimetres.
export const PRINTER_DOTS_PER_MM = 12

// The label in printer dots: 780 × 420, 60 dots of gap.
export const LABEL_WIDTH_DOTS = LABEL_WIDTH_MM * PRINTER_DOTS_PER_MM
export const LABEL_HEIGHT_DOTS = LABEL_HEIGHT_MM * PRINTER_DOTS_PER_MM
export const LABEL_GAP_DOTS = LABEL_GAP_MM * PRINTER_DOTS_PER_MM

// The canvas shows the label at half the printer's resolution: every measured pixel is two dots.
export const DOTS_PER_PIXEL = 2
// 6 px a millimetre, so the canvas is 390 × 210 px; the layouts are drawn in these pixels.
export const CANVAS_PX_PER_MM = PRINTER_DOTS_PER_MM / DOTS_PER_PIXEL
export const CANVAS_WIDTH_PX = LABEL_WIDTH_MM * CANVAS_PX_PER_MM
export const CANVAS_HEIGHT_PX = LABEL_HEIGHT_MM * CANVAS_PX_PER_MM

// Sheet row of data row 0: the header takes the range's first row.
export const FIRST_DATA_SHEET_ROW = 2

// The face every text of a layout names, on the canvas and on the printed label (Microsoft YaHei).
export const PRINT_FONT = '微软雅黑'
