// Build-time settings of the front end.

// Web address (scheme and host) of the page that shows an asset. Every label's QR code holds
// this address, "/sn/" and the row's RFID code. Set VITE_ASSET_BASE_URL when building to change it.
export const ASSET_BASE_URL = (import.meta.env.VITE_ASSET_BASE_URL || 'https://asset.korvane.cn').replace(/\/+$/, '')
