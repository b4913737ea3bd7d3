import axios from 'axios'

// The page's one HTTP client, set up once when the scripts load. It carries only the print
// job to the local print service: no base address, no cookies or anti-forgery header on
// that cross-origin request, and any answer up to 500 counts as taken.
const request = axios.create({
  timeout: 10000,
  withCredentials: false,
  withXSRFToken: false,
  validateStatus: status => status >= 200 && status <= 500
})

export default request
