// Where a sheet's RFID code stands: the second column of its table, titled exactly "RFID".
export const CODE_HEADER = 'RFID'
export const CODE_COLUMN = 1
export const RFID_KEY = CODE_HEADER + '@:' + CODE_COLUMN
