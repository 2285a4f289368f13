"""The page in Debian's headless Chromium, driven through WebDriver, for the
browser test and the web figures: a loopback server for build/web/, a
browser that starts clean, keys as the headless host's script words, and
the screen read back from the canvas as 720x400 RGB.

Needs Debian's chromium, chromium-driver and python3-selenium, and Debian's
/usr/bin/python3 (python3-selenium installs for it alone)."""

import base64
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

WIDTH, HEIGHT = 720, 400

# The headless host's key words, as WebDriver types them.
KEYS = {
    'enter': Keys.ENTER, 'esc': Keys.ESCAPE, 'tab': Keys.TAB, 'backspace': Keys.BACKSPACE,
    'up': Keys.ARROW_UP, 'down': Keys.ARROW_DOWN, 'left': Keys.ARROW_LEFT, 'right': Keys.ARROW_RIGHT,
    'home': Keys.HOME, 'end': Keys.END, 'pgup': Keys.PAGE_UP, 'pgdn': Keys.PAGE_DOWN,
    'ins': Keys.INSERT, 'del': Keys.DELETE, 'space': ' ', 'break': Keys.PAUSE,
    **{'f%d' % n: getattr(Keys, 'F%d' % n) for n in range(1, 13)},
}

# A clock fixed at the headless host's date (Saturday, December 21, 1996,
# 10:00 local time) and running on from there; the page's monotonic clock
# is left alone.
FIXED_DATE = """
(() => {
  const Real = Date;
  const offset = new Real(1996, 11, 21, 10, 0, 0).getTime() - Real.now();
  class Fixed extends Real {
    constructor(...a) { if (a.length === 0) super(Real.now() + offset); else super(...a); }
    static now() { return Real.now() + offset; }
  }
  window.Date = Fixed;
})();
"""


# The strictest policy the page is meant to work under: no inline script or
# style, WebAssembly compiled only from its own files.
CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'"


@contextlib.contextmanager
def serve(site, headers=(), host='127.0.0.1'):
    """A static server for site on the loopback address (static_server.py),
    each answer with the headers given; yields its URL, with host as the
    name in it."""
    args = [sys.executable, '-u', os.path.join(os.path.dirname(os.path.abspath(__file__)), 'static_server.py'), site]
    for h in headers:
        args += ['--header', h]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        yield 'http://%s:%d/' % (host, port)
    finally:
        server.kill()
        server.wait()


class Browser:
    """One headless Chromium with a profile of its own (so the page's stored
    files start empty), downloads into self.downloads."""

    def __init__(self, width=1440, height=1080, args=(), date=True):
        self.profile = tempfile.mkdtemp(prefix='vorlisk2-chromium-')
        self.downloads = os.path.join(self.profile, 'downloads')
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for a in ['--headless=new', '--no-sandbox', '--window-size=%d,%d' % (width, height),
                  '--user-data-dir=' + os.path.join(self.profile, 'user'), '--no-first-run', *args]:
            options.add_argument(a)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.set_script_timeout(60)
        self.cdp('Page.setDownloadBehavior', behavior='allow', downloadPath=self.downloads)
        if date:
            self.before_load(FIXED_DATE)

    def cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def before_load(self, script):
        """Runs script in every page before the page's own."""
        self.cdp('Page.addScriptToEvaluateOnNewDocument', source=script)

    def close(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- The page.
    def open(self, url):
        self.driver.get(url)
        self.until(lambda: self.js('return !!(window.Module && Module.vorlisk && Module.vorlisk.readyMs !== null)'),
                   'the start screen')

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, condition, what, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.02)
        raise AssertionError('timed out waiting for ' + what)

    def waiting(self, what, timeout=30.0):
        """Until the program waits for a key with its screen shown, and still
        does a moment later."""
        def settled():
            if not self.js('return Module.vorlisk.waiting'):
                return False
            time.sleep(0.08)
            return self.js('return Module.vorlisk.waiting')
        self.until(settled, what, timeout)

    def ended(self, timeout=30.0):
        self.until(lambda: self.js('return Module.vorlisk.exitCode !== null'), 'the end of the program', timeout)
        return self.js('return Module.vorlisk.exitCode')

    def press(self, *words):
        """Types headless-host script words: key names, alt-x, ctrl-x and
        text:..."""
        chain = ActionChains(self.driver)
        for word in words:
            if word.startswith('text:'):
                chain.send_keys(word[5:])
            elif word.startswith('alt-') or word.startswith('ctrl-'):
                mod = Keys.ALT if word.startswith('alt-') else Keys.CONTROL
                key = word.split('-', 1)[1]
                chain.key_down(mod).send_keys(KEYS.get(key, key)).key_up(mod)
            else:
                chain.send_keys(KEYS[word])
        chain.perform()

    def screen(self):
        """The canvas as the user sees it, one pixel of each whole-number
        enlarged frame pixel: 720x400 RGB bytes."""
        data = self.js("""
            const c = document.getElementById('screen');
            const kx = c.width / 720, ky = c.height / 400;
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const out = new Uint8Array(720 * 400 * 3);
            for (let y = 0; y < 400; ++y)
              for (let x = 0; x < 720; ++x) {
                const i = ((y * ky) * c.width + x * kx) * 4, o = (y * 720 + x) * 3;
                out[o] = px[i]; out[o + 1] = px[i + 1]; out[o + 2] = px[i + 2];
              }
            let s = '';
            for (let i = 0; i < out.length; i += 0x8000) s += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
            return btoa(s);""")
        return base64.b64decode(data)

    def text(self):
        """The screen's characters, row by row (code page 437 as Latin-1)."""
        rows = self.js("""
            const at = Module._vk_text_memory(), rows = [];
            for (let r = 0; r < 25; ++r) {
              let s = '';
              for (let c = 0; c < 80; ++c) s += String.fromCharCode(HEAPU8[at + (r * 80 + c) * 2]);
              rows.push(s.trimEnd());
            }
            return rows;""")
        return rows

    def save_png(self, path):
        """The visible canvas as the browser draws it, for looking at."""
        data = self.js("return document.getElementById('screen').toDataURL('image/png').split(',')[1]")
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def console(self):
        return [e['message'] for e in self.driver.get_log('browser')]


def read_png_rgb(path):
    """An 8-bit RGB or RGBA PNG, without interlacing, as (width, height, RGB
    bytes): what the headless host writes."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], 'big')
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[0:4], 'big'), int.from_bytes(body[4:8], 'big')
            depth, colour, interlace = body[8], body[9], body[12]
            assert depth == 8 and colour in (2, 6) and interlace == 0, path
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 3:
            out += line
        else:
            for x in range(width):
                out += line[x * 4:x * 4 + 3]
    return width, height, bytes(out)
