#!/usr/bin/python3
# One headless browser against phone-testd --routes, driven over the DevTools protocol on a
# pipe (--remote-debugging-pipe: fds 3 and 4, NUL-separated JSON). Prints one JSON object:
# each case's findings, for the test to judge. Arguments: browser, phone-testd, work folder,
# artefact folder.
import json, os, queue, subprocess, sys, threading, time

browser, testd, work, artefacts = sys.argv[1:5]
found = {}


class Daemon:
    def __init__(self, *options):
        self.share = os.path.join(work, 'Shared%d' % id(self))
        self.proc = subprocess.Popen([testd, '--routes', '--folder', self.share] +
                                     list(options), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.started = self.next()
        info = self.next()
        self.port, self.pin, self.secret = info['port'], info['pin'], info['secret']
        self.origin = 'http://127.0.0.1:%d' % self.port

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def next(self, timeout=30):
        return self.lines.get(timeout=timeout)

    def command(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def event(self, name, timeout=30):
        end = time.monotonic() + timeout
        while True:
            line = self.next(max(0.1, end - time.monotonic()))
            if line.get('event') == name:
                return line

    def current_pin(self):
        self.command('pin')
        while True:
            line = self.next()
            if 'pin' in line and 'event' not in line:
                return line['pin']

    def end(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Browser:
    def __init__(self):
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        words = [browser, '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu',
                 '--no-first-run', '--user-data-dir=' + os.path.join(work, 'profile'), 'about:blank']
        # The protocol wants its pipe on descriptors 3 (in) and 4 (out).
        self.proc = subprocess.Popen(
            ['/bin/sh', '-c', 'exec "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), 'sh'] + words,
            pass_fds=(to_browser_r, from_browser_w), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, 'wb', buffering=0)
        self.inp = os.fdopen(from_browser_r, 'rb', buffering=0)
        self.counter = 0
        self.answers = {}
        self.events = queue.Queue()
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b''
        while True:
            chunk = self.inp.read(65536)
            if not chunk:
                return
            buffer += chunk
            while b'\0' in buffer:
                message, buffer = buffer.split(b'\0', 1)
                m = json.loads(message)
                if 'id' in m:
                    with self.lock:
                        self.answers[m['id']] = m
                        self.lock.notify_all()
                else:
                    self.events.put(m)

    def send(self, method, params=None, session=None, timeout=30):
        with self.lock:
            self.counter += 1
            number = self.counter
        m = {'id': number, 'method': method, 'params': params or {}}
        if session:
            m['sessionId'] = session
        self.out.write(json.dumps(m).encode() + b'\0')
        with self.lock:
            if not self.lock.wait_for(lambda: number in self.answers, timeout):
                raise RuntimeError('no answer to ' + method)
            answer = self.answers.pop(number)
        if 'error' in answer:
            raise RuntimeError(method + ': ' + json.dumps(answer['error']))
        return answer['result']

    def end(self):
        try:
            self.send('Browser.close', timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Tab:
    """A page in a browser context of its own (its own cookies)."""

    def __init__(self, b, before=None, dark=False):
        self.b = b
        self.context = b.send('Target.createBrowserContext')['browserContextId']
        target = b.send('Target.createTarget', {'url': 'about:blank', 'browserContextId': self.context})['targetId']
        self.session = b.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Log', 'Network'):
            self.call(domain + '.enable')
        self.call('Emulation.setDeviceMetricsOverride', {'width': 390, 'height': 844, 'deviceScaleFactor': 1,
                                                         'mobile': True})
        self.call('Emulation.setEmulatedMedia',
                  {'features': [{'name': 'prefers-color-scheme', 'value': 'dark' if dark else 'light'}]})
        if before:
            self.call('Page.addScriptToEvaluateOnNewDocument', {'source': before})
        self.complaints = []   # console, log and exception texts
        self.requests = []     # (method, url, headers) as sent

    def call(self, method, params=None):
        return self.b.send(method, params, self.session)

    def drain(self):
        # Events of every tab arrive on one queue; keep the others' for them.
        others = []
        while True:
            try:
                m = self.b.events.get_nowait()
            except queue.Empty:
                break
            if m.get('sessionId') != self.session:
                others.append(m)
                continue
            self._take(m)
        for m in others:
            self.b.events.put(m)

    def dialog(self, timeout=20):
        """Accepts the next alert of this tab; its message, or None when none came in time."""
        end = time.monotonic() + timeout
        others = []
        try:
            while True:
                left = end - time.monotonic()
                if left <= 0:
                    return None
                try:
                    m = self.b.events.get(timeout=left)
                except queue.Empty:
                    return None
                if m.get('sessionId') != self.session:
                    others.append(m)
                elif m['method'] == 'Page.javascriptDialogOpening':
                    self.call('Page.handleJavaScriptDialog', {'accept': True})
                    return m['params'].get('message')
                else:
                    self._take(m)
        finally:
            for m in others:
                self.b.events.put(m)

    def _take(self, m):
        if True:
            p = m.get('params', {})
            if m['method'] == 'Log.entryAdded':
                self.complaints.append(p['entry'].get('text', ''))
            elif m['method'] == 'Runtime.exceptionThrown':
                self.complaints.append(json.dumps(p['exceptionDetails']))
            elif m['method'] == 'Runtime.consoleAPICalled':
                self.complaints.append(json.dumps(p.get('args', [])))
            elif m['method'] == 'Network.requestWillBeSentExtraInfo':
                self.requests.append(p.get('headers', {}))

    def js(self, expression):
        r = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True, 'awaitPromise': True})
        if 'exceptionDetails' in r:
            raise RuntimeError(json.dumps(r['exceptionDetails']))
        return r['result'].get('value')

    def until(self, expression, timeout=20):
        """Waits for the page to reach a state; the last value either way."""
        end = time.monotonic() + timeout
        value = None
        while time.monotonic() < end:
            try:
                value = self.js(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            time.sleep(0.05)
        return value

    def open(self, url):
        self.call('Page.navigate', {'url': url})
        return self.until("document.readyState === 'complete' && !!document.getElementById('pin')")

    def click(self, selector):
        box = self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                      " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1], 'button': 'left',
                                                   'clickCount': 1})

    def shot(self, name):
        import base64
        data = self.call('Page.captureScreenshot', {'format': 'png'})['data']
        with open(os.path.join(artefacts, name + '.png'), 'wb') as f:
            f.write(base64.b64decode(data))


STATE = ("({pin: !document.getElementById('pin').hidden, app: !document.getElementById('app').hidden,"
         " logout: !document.getElementById('logout').hidden, offline: !document.getElementById('offline').hidden})")


def enter_pin(tab, pin):
    tab.js("document.getElementById('pinInput').value = %s; document.getElementById('pinForm').requestSubmit(); 1"
           % json.dumps(pin))


def main():
    b = Browser()
    d = Daemon('--language', 'en')
    try:
        tab = Tab(b)
        tab.open(d.origin + '/')
        # The page asks the server who it is before it shows a card: read it once it has.
        tab.until("!document.getElementById('pin').hidden || !document.getElementById('app').hidden")
        found['unpaired'] = tab.js(STATE)
        tab.shot('pin-light')
        wrong = '000000' if d.pin != '000000' else '111111'
        enter_pin(tab, wrong)
        found['wrongPin'] = tab.until("document.getElementById('pinError').textContent")
        found['inputEmptied'] = tab.js("document.getElementById('pinInput').value")
        enter_pin(tab, d.current_pin())
        tab.until("!document.getElementById('app').hidden")
        found['paired'] = tab.js(STATE)
        tab.drain()
        found['origins'] = sorted({h.get('Origin', h.get('origin', '')) for h in tab.requests
                                   if h.get(':method', '') == 'POST' or 'Content-Type' in h or 'content-type' in h})
        # The folder tab: folders first, a thumbnail for a photo, a picture sign for a TIFF.
        os.makedirs(os.path.join(d.share, 'Trip'), exist_ok=True)
        for name in ('photo.JPG', 'scan.tiff'):
            with open(os.path.join(d.share, name), 'wb') as f:
                f.write(b'x' * 2048)
        # The computer says the folder changed: every page reloads what it shows.
        d.command('folder ' + d.share)
        tab.click('#tabFiles')
        found['files'] = tab.until(
            "(() => { const rows = [...document.querySelectorAll('#list li')];"
            " if (rows.length < 3) { return null; }"
            " return rows.map(r => [r.querySelector('.name').textContent, !!r.querySelector('.icon img'),"
            " r.querySelector('.icon').textContent, r.querySelector('.sub').textContent,"
            " r.querySelector('a.action') ? r.querySelector('a.action').textContent : '']); })()")
        found['usage'] = tab.js("document.getElementById('usage').textContent")
        tab.shot('files-light')
        # A folder's "Get ZIP" link downloads it.
        found['zip'] = tab.js(
            "fetch(document.querySelector('#list li a.action').href).then(async r =>"
            " [r.status, r.headers.get('content-disposition'), (await r.arrayBuffer()).byteLength])")
        # Three files picked at once, the middle one past 500 MB (sparse): one alert, two stored.
        picks = []
        for name, size in (('one.txt', 5), ('huge.bin', 600 * 1000 * 1000), ('three.txt', 7)):
            path = os.path.join(work, name)
            with open(path, 'wb') as f:
                f.truncate(size)
            picks.append(path)
        root = tab.call('DOM.getDocument')['root']['nodeId']
        picker = tab.call('DOM.querySelector', {'nodeId': root, 'selector': '#picker'})['nodeId']
        tab.call('DOM.setFileInputFiles', {'files': picks, 'nodeId': picker})
        found['alerts'] = [tab.dialog()]
        end = time.monotonic() + 20
        while time.monotonic() < end and not all(
                os.path.exists(os.path.join(d.share, n)) for n in ('one.txt', 'three.txt')):
            time.sleep(0.05)
        more = tab.dialog(timeout=1)
        if more is not None:
            found['alerts'].append(more)
        found['uploaded'] = sorted(n for n in os.listdir(d.share) if not n.startswith('.'))
        tab.until("document.querySelectorAll('#list li').length >= 5")
        tab.shot('files-uploaded')
        tab.click('#tabMessages')
        # A text from the phone reaches the computer and comes back as the phone's own bubble.
        tab.js("document.getElementById('text').value = '  hello from the phone  ';"
               " document.getElementById('compose').requestSubmit(); 1")
        found['message'] = d.event('message')
        found['mine'] = tab.until("(() => { const b = document.querySelector('#feed .bubble.mine');"
                                  " return b && [b.textContent, b.parentElement.querySelector('.caption').textContent]; })()")
        found['composeEmptied'] = tab.until("document.getElementById('text').value === ''")
        # A text from the computer, and its Copy button with the clipboard interface present.
        d.command('text a line from the computer')
        found['macBubble'] = tab.until("(() => { const b = [...document.querySelectorAll('#feed .bubble')]"
                                       ".find(e => !e.classList.contains('mine'));"
                                       " return b && [b.firstChild.textContent, b.querySelector('button').textContent,"
                                       " b.parentElement.querySelector('.caption').textContent]; })()")
        try:
            b.send('Browser.grantPermissions', {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                                                'origin': d.origin, 'browserContextId': tab.context})
        except RuntimeError:
            pass
        found['hasClipboard'] = tab.js("!!(navigator.clipboard && navigator.clipboard.writeText)")
        tab.click('#feed .bubble:not(.mine) button')
        found['copied'] = tab.until("document.querySelector('#feed .bubble:not(.mine) button').textContent === 'Copied'"
                                    " && 'Copied'")
        tab.shot('messages-light')
        tab.call('Emulation.setEmulatedMedia', {'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]})
        tab.shot('messages-dark')

        # Without the clipboard interface (a page on a LAN address is no secure context).
        bare = Tab(b, before="delete Navigator.prototype.clipboard;")
        bare.open(d.origin + '/p/' + d.secret)
        bare.until("!document.getElementById('app').hidden")
        found['linkPaired'] = bare.js(STATE)
        found['bareHasClipboard'] = bare.js("'clipboard' in navigator")
        bare.until("document.querySelector('#feed .bubble:not(.mine) button')")
        bare.click('#feed .bubble:not(.mine) button')
        found['bareCopied'] = bare.until(
            "document.querySelector('#feed .bubble:not(.mine) button').textContent === 'Copied' && 'Copied'")

        # A revoke on the computer: the banner, then the reload into the PIN card.
        second = d.event('devicesChanged')['devices'][-1]['id']
        d.command('revoke ' + second)
        found['revokedOffline'] = bare.until("!document.getElementById('offline').hidden")
        found['revokedReloaded'] = bare.until("!document.getElementById('pin').hidden && document.getElementById('app').hidden")

        # The server stops: the banner with its text.
        d.command('stop')
        found['offline'] = tab.until("!document.getElementById('offline').hidden")
        found['offlineText'] = tab.js("document.getElementById('offline').textContent")
        tab.shot('offline-dark')

        # A fresh page on a server whose texts end a script element, in Japanese.
        dark = Tab(b, dark=True)
        ja = Daemon('--language', 'ja', '--text', 'phone.web.pinTitle=</script><b>x</b>')
        try:
            dark.open(ja.origin + '/')
            found['ja'] = dark.js("[document.documentElement.lang, document.getElementById('pinTitle').textContent,"
                                  " document.getElementById('pinButton').textContent]")
            dark.shot('pin-dark-ja')
            dark.drain()
            found['jaComplaints'] = dark.complaints
        finally:
            ja.end()
        light = Tab(b)
        ko = Daemon('--language', 'ko')
        try:
            light.open(ko.origin + '/')
            found['ko'] = light.js("[document.documentElement.lang, document.getElementById('pinButton').textContent]")
            light.shot('pin-light-ko')
        finally:
            ko.end()
        tab.drain()
        bare.drain()
        found['complaints'] = tab.complaints + bare.complaints
    finally:
        d.end()
        b.end()
    print(json.dumps(found))


main()
