"""Fixture pages: a page's `report(name, value)` posts to the collector (its port is put in for
PORT)."""

import os


def write_pages(folder, pages):
    for name, text in pages.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


REPORT_JS = """
function report(name, value) {
  return fetch('http://127.0.0.1:PORT/report/' + name, { method: 'POST', body: JSON.stringify(value) });
}
function settle(promise) {
  return promise.then(function (v) { return { ok: v }; }, function (e) { return { err: String(e) }; });
}
"""

# A page that is not of the start origin: it must find no way to the host.
PROBE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
var seen = { href: location.href, go: typeof window.go, runtime: typeof window.runtime,
  handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvaneShell),
  reply: false, parentDocument: 'n/a' };
document.addEventListener('korvane-shell:reply', function () { seen.reply = true; });
document.dispatchEvent(new CustomEvent('korvane-shell:call',
  { detail: JSON.stringify({ id: 1, method: 'main.App.Greet', args: ['probe'] }) }));
if (window.top !== window) {
  try { window.top.document.dispatchEvent(new CustomEvent('korvane-shell:call',
          { detail: JSON.stringify({ id: 2, method: 'main.App.ExecJs', args: ['document.title = "breached"'] }) }));
        seen.parentDocument = 'reached'; }
  catch (e) { seen.parentDocument = 'refused'; }
}
setTimeout(function () { report(location.search.indexOf('frame') >= 0 ? 'frame' : 'probe', seen); }, 1500);
</script></head><body>probe</body></html>"""


def with_report(page, port):
    """The page with the report functions in place of REPORT_JS and the collector's port for PORT."""
    return REPORT_JS.join(page.split("REPORT_JS")).replace("PORT", str(port))


def bridge_pages(port):
    """The bridge fixture: a start page that calls App and the runtime, a same-origin frame, and the
    probe page that port 1314 serves from the same folder."""
    index = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
var early = { go: typeof window.go, runtime: typeof window.runtime,
  handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvaneShell) };
</script></head><body style="margin:0">
<h1 style="font:40px sans-serif;color:#1f6fd1">bridge fixture</h1>
<img src="http://127.0.0.1:PORT/slow.gif" width="50" height="50" style="background:#000">
<iframe src="http://127.0.0.1:1314/probe.html?frame" width="100" height="50"></iframe>
<iframe id="same" src="sub/frame.html" width="100" height="50"></iframe>
<script>
window.addEventListener('load', function () {
  var App = window.go.main.App;
  var raw = function (method, args) {
    return new Promise(function (resolve, reject) {
      document.addEventListener('korvane-shell:reply', function on(e) {
        var r = JSON.parse(e.detail); if (r.id !== 424242) return;
        document.removeEventListener('korvane-shell:reply', on);
        'error' in r ? reject(r.error) : resolve(r.result);
      });
      document.dispatchEvent(new CustomEvent('korvane-shell:call',
        { detail: JSON.stringify({ id: 424242, method: method, args: args }) }));
    });
  };
  var frame = document.getElementById('same').contentWindow;
  Promise.all([
    settle(App.Greet('Ann')), settle(App.Greet('')), settle(App.Greet()), settle(App.Greet('a', 'b')),
    settle(App.Greet(7)), settle(App.Greet(null)), settle(App.ExecJs('window.execRan = location.protocol')),
    settle(window.runtime.BrowserOpenURL('file:///etc/passwd')), settle(window.runtime.BrowserOpenURL('javascript:1')),
  ]).then(function (results) {
    return settle(raw('main.App.Nope', [])).then(function (nope) {
      report('bridge', { early: early, results: results, nope: nope, execRan: window.execRan || null,
        methods: Object.keys(App).sort(), runtime: Object.keys(window.runtime).sort(),
        sameOriginFrameGo: typeof frame.go }).then(function () {
        App.ExecJs("location.href = 'http://127.0.0.1:1314/probe.html'");
      });
    });
  });
});
</script></body></html>"""
    return {
        "index.html": with_report(index, port),
        "sub/frame.html": "<!doctype html><p>same-origin frame</p>",
        "probe.html": with_report(PROBE_PAGE, port),
    }
