import axios from 'axios'

// The page's one HTTP client, set up once when the scripts load. It carries only the print
// job to the local print service: no base address, no cookies or anti-forgery header on
// that cross-origin request. Only a 2xx answer means the service took the job; any other
// status fails the request, and the page tells it as a refusal.
const request = axios.create({
  timeout: 10000,
  withCredentials: false,
  withXSRFToken: false,
  validateStatus: status => status >= 200 && status <= 299
})

export default request
