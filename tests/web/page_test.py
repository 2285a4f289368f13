#!/usr/bin/python3
"""The page in a real browser (headless Chromium through WebDriver), as an
applicant uses it: the start screen, then a whole application typed key by
key. At each screen where the program waits for a key the canvas is compared
with the headless host's screen for the same keys, and the file the page
hands over as a download with the headless host's file, byte for byte. Then
what goes wrong: no WebAssembly, storage refused or full, a reload in the
middle of a save.

    tests/web/page_test.py SITE BUILD [--shots DIR]

SITE is build/web; BUILD the native build with vorlisk2-headless. --shots
keeps the page's screens as PNG files in DIR."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import CSP, Browser, HEIGHT, WIDTH, read_png_rgb, serve  # noqa: E402

# The application, as script words; a shot is taken where the program then
# waits for a key. The headless host runs it with its waits; the page waits
# for the program to wait.
APPLICATION = [
    ('shot', 'title'), 'space', ('shot', 'menu'),
    'alt-h', ('shot', 'help'), 'esc', ('shot', 'menu-again'),
    'f1', ('shot', 'music'), 'esc', ('shot', 'menu-after-music'),
    'down', 'enter', ('shot', 'chooser'), 'enter', ('shot', 'form'),
    'text:Nyx', 'enter', 'text:NX', 'enter', 'text:Ada Lind', ('shot', 'form-typed'),
    # The editing keys, as the field editor takes them.
    'home', 'del', 'text:E', 'end', 'backspace', 'text:d!', 'ctrl-left', 'ins', 'text:Q', 'ins', 'ctrl-right',
    'left', 'right', 'enter', 'text:555', 'ctrl-y', 'text:(01) 234', 'up', 'up', ('shot', 'form-edited'),
    'pgdn', ('shot', 'essay'), 'text:I draw lanterns.', 'pgup', ('shot', 'back-to-bank-1'), 'pgdn',
    'pgdn', ('shot', 'role'),
    'text:6', 'enter', 'text:Lanternpad', ('shot', 'role-typed'),
    'f5', ('shot', 'saved'), 'space', ('shot', 'menu-after-save'),
]
SAVED = 'NX-QUOR.APP'

# The shortest way to a save: the menu's second item, the first role, the
# last page, F5.
QUICK_SAVE = ['space', 'down', 'enter', 'enter', 'text:Q', 'pgdn', 'pgdn', 'f5']


def headless_run(build, steps, workdir):
    """The headless host through the same steps, with a wait long enough for
    every fade and wipe before each key; its shots and files land in
    workdir."""
    words = ['wait:3500']
    for step in steps:
        if isinstance(step, tuple):
            words.append('shot:%s.png' % step[1])
        else:
            words += [step, 'wait:2500']
    tool = os.path.join(os.path.abspath(build), 'vorlisk2-headless')
    r = subprocess.run([tool, '--sound', ','.join(words)], cwd=workdir, capture_output=True, text=True)
    # 3: the program still waits for a key at the end of the script.
    assert r.returncode == 3, 'the headless host ended with %d: %s' % (r.returncode, r.stderr)


def differing_cells(a, b):
    """The text cells (row, column from 0) in which two screens differ."""
    cells = set()
    for i in range(0, len(a), 3):
        if a[i:i + 3] != b[i:i + 3]:
            px = i // 3
            cells.add((px // WIDTH // 16, px % WIDTH // 9))
    return cells


def type_through(page, steps, shots=None):
    """Types the steps into the page, waiting where the program waits; the
    screen at each shot, with the cursor's cell then."""
    seen = {}
    page.press('space')  # the start gesture
    for step in steps:
        if isinstance(step, tuple):
            name = step[1]
            page.waiting(name)
            seen[name] = (page.screen(), page.js('return Module._vk_cursor_cell()'))
            if shots:
                page.save_png(os.path.join(shots, 'web-%s.png' % name))
        else:
            page.waiting('the program to read ' + step)
            page.press(step)
    return seen


def wait_for_download(page, name, timeout=20.0):
    path = os.path.join(page.downloads, name)
    page.until(lambda: os.path.exists(path) and not os.path.exists(path + '.crdownload'), 'the download of ' + name,
               timeout)
    time.sleep(0.2)
    with open(path, 'rb') as f:
        return f.read()


def stored_files(page):
    """What the browser keeps for the page: name -> bytes."""
    pairs = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const req = indexedDB.open('vorlisk2', 1);
        req.onsuccess = () => {
          const tx = req.result.transaction('files', 'readonly');
          const keys = tx.objectStore('files').getAllKeys(), values = tx.objectStore('files').getAll();
          tx.oncomplete = () => { req.result.close();
            done(keys.result.map((k, i) => [k, btoa(String.fromCharCode(...values.result[i].contents))])); };
        };
        req.onerror = () => done(null);""")
    import base64
    return {k: base64.b64decode(v) for k, v in (pairs or [])}


class Tests:
    def __init__(self, site, build, shots, dist=None):
        self.site, self.build, self.shots, self.dist = site, build, shots, dist
        self.passed, self.failed = 0, 0

    def run(self, name, fn):
        t0 = time.monotonic()
        try:
            fn()
            self.passed += 1
            print('ok   %s (%.1f s)' % (name, time.monotonic() - t0), flush=True)
        except Exception:
            self.failed += 1
            print('FAIL %s' % name, flush=True)
            traceback.print_exc()

    # --- A whole application.
    def application(self):
        with tempfile.TemporaryDirectory() as work:
            headless_run(self.build, APPLICATION, work)
            with serve(self.site) as url, Browser() as page:
                page.open(url)
                assert not page.js('return Module.vorlisk.started'), 'the program started before a key'
                if self.shots:
                    page.save_png(os.path.join(self.shots, 'web-start.png'))
                page.js('window.sameDocument = true;')
                seen = type_through(page, APPLICATION, self.shots)
                loudest = page.js('return Module.vorlisk.audio.loudest')
                assert page.js('return Module.vorlisk.audio.ok'), 'the page has no sound in this browser'
                assert loudest > 0.05, 'the tune is silent (loudest sample %s)' % loudest
                download = wait_for_download(page, SAVED)
                assert page.js('return window.sameDocument === true'), 'a key reloaded the page (F5?)'
                for step in APPLICATION:
                    if not isinstance(step, tuple):
                        continue
                    name = step[1]
                    w, h, expected = read_png_rgb(os.path.join(work, name + '.png'))
                    assert (w, h) == (WIDTH, HEIGHT)
                    shown, cursor = seen[name]
                    cells = differing_cells(shown, expected)
                    # The cursor blinks on its own clock in each.
                    cells.discard(divmod(cursor, 80))
                    assert not cells, '%s: the page differs from the headless host in cells %s' % (
                        name, sorted(cells)[:12])
                with open(os.path.join(work, SAVED), 'rb') as f:
                    expected_file = f.read()
                assert download == expected_file, 'the downloaded %s differs from the headless host\'s' % SAVED
                stored = stored_files(page)
                assert stored.get(SAVED) == expected_file, 'the browser keeps %s' % sorted(stored)
                assert not [n for n in stored if n.startswith('.vorlisk2-')], stored.keys()
                # Kept across a reload, in the folder the program writes to.
                page.open(url)
                assert page.js('return FS.readdir("/QUORVANE")').count(SAVED) == 1

    def break_key(self):
        """Ctrl-Break (Ctrl and Pause) ends the program at once with 255."""
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            page.press('space')
            page.waiting('the title')
            page.press('ctrl-break')
            assert page.ended() == 255

    def tune_change_is_not_queued(self):
        """Enter in the music menu: the new tune is what plays a moment
        later, not after all the page had rendered ahead of the old one
        (counted in the audio clock's frames, not in time)."""
        mark = """window.heardAfter = [];
          window.addEventListener('keydown', (e) => {
            if (e.key !== 'Enter' || !window.Module || !Module.vorlisk.audio.ok) return;
            const audio = Module.vorlisk.audio, now = audio.ctx.currentTime;
            audio.markNext((at) => window.heardAfter.push(Math.round((at - now) * 48000)));
          }, true);"""
        with serve(self.site) as url, Browser() as page:
            page.before_load(mark)
            page.open(url)
            page.press('space')
            page.waiting('the title')
            page.press('space')
            page.waiting('the menu')
            page.press('f1')
            page.waiting('the music menu')
            for _ in range(3):
                time.sleep(1.0)  # the chunks scheduled ahead again
                page.press('down')
                page.waiting('the music menu')
                page.press('enter')
                page.waiting('the new tune')
            page.until(lambda: len(page.js('return window.heardAfter')) == 3, 'the new tunes heard')
            frames = page.js('return window.heardAfter')
            # Up to 12288 frames are scheduled ahead.
            assert max(frames) < 4096, 'the old tune played on for %s frames' % frames

    # --- Wherever it is put.
    def to_menu_and_save(self, page, what):
        """From the start screen: the title, the menu, then a quick save
        whose file arrives as a download; the tune is heard on the way."""
        page.press('space')
        for word in QUICK_SAVE:
            page.waiting('%s: the program to read %s' % (what, word))
            page.press(word)
        download = wait_for_download(page, 'xx-QUOR.APP')
        assert download.startswith(b"Q's Application"), '%s: %r' % (what, download[:40])

    def strict_policy(self):
        """Served with a strict Content-Security-Policy the page starts,
        styles itself, sounds, saves, and the browser reports nothing it
        refused."""
        watch = """window.refused = [];
          document.addEventListener('securitypolicyviolation',
            (e) => window.refused.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sourceFile));"""
        with serve(self.site, ['Content-Security-Policy: ' + CSP]) as url, Browser() as page:
            page.before_load(watch)
            page.open(url)
            assert page.js("return getComputedStyle(document.getElementById('message')).display") == 'none'
            self.to_menu_and_save(page, 'under the policy')
            assert page.js('return Module.vorlisk.audio.ok'), 'no sound under the policy'
            refused = page.js('return window.refused')
            assert not refused, refused
            assert not [m for m in page.console() if 'Content Security Policy' in m], page.console()

    def as_a_file(self):
        """Opened from the disk (file://), where Chromium fetches nothing,
        the page starts, sounds and saves."""
        with Browser() as page:
            page.open('file://' + os.path.abspath(os.path.join(self.site, 'index.html')))
            self.to_menu_and_save(page, 'as a file')
            assert page.js('return Module.vorlisk.audio.ok'), 'no sound from a file'

    def copy_under(self, root, sub):
        shutil.copytree(self.site, os.path.join(root, sub))

    def offline_at_a_sub_path(self):
        """Once opened, from a folder below the site's root, the page starts
        and works with the server gone and the browser's HTTP cache off."""
        with tempfile.TemporaryDirectory() as root, Browser() as page:
            self.copy_under(root, 'apps/vorlisk2')
            with serve(root) as url:
                url += 'apps/vorlisk2/'
                page.open(url)
                page.until(lambda: page.js('return !!navigator.serviceWorker.controller'), 'the service worker')
                kept = page.driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    caches.keys().then((k) => done(k));""")
                assert len(kept) == 1 and kept[0].startswith('vorlisk2 ' + url + ' '), kept
            page.cdp('Network.enable')
            page.cdp('Network.setCacheDisabled', cacheDisabled=True)
            page.open(url + '?from=offline')
            assert page.js('return location.pathname') == '/apps/vorlisk2/'
            self.to_menu_and_save(page, 'offline')

    def new_build_replaces_old(self):
        """A new build served in the old one's place is what the page runs
        after a reload or two, and the old build's files are gone."""
        def kept(page):
            return page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                caches.keys().then((k) => done(k));""")
        with tempfile.TemporaryDirectory() as root, Browser() as page:
            self.copy_under(root, 'v')
            with serve(root) as url:
                page.open(url + 'v/')
                page.until(lambda: page.js('return !!navigator.serviceWorker.controller'), 'the service worker')
                old = kept(page)
                # The new build: a changed file, and so a new worker.
                site = os.path.join(root, 'v')
                with open(os.path.join(site, 'load.js'), 'a') as f:
                    f.write('\nwindow.newBuild = true;\n')
                with open(os.path.join(site, 'sw.js')) as f:
                    worker = f.read()
                with open(os.path.join(site, 'sw.js'), 'w') as f:
                    f.write(worker.replace("const BUILD = '", "const BUILD = 'new"))
                page.open(url + 'v/')
                page.until(lambda: kept(page) != old and len(kept(page)) == 1, 'the new build kept, the old gone')
                page.open(url + 'v/')
                assert page.js('return window.newBuild === true'), 'the old build still runs'
                assert kept(page)[0].endswith(' new' + old[0].rsplit(' ', 1)[1]), kept(page)

    def sound_over_plain_http(self):
        """Served over plain http from a name that is not this computer (no
        secure context) the page still plays its tunes."""
        with serve(self.site, host='vorlisk.test') as url, \
                Browser(args=['--host-resolver-rules=MAP vorlisk.test 127.0.0.1']) as page:
            page.open(url)
            assert page.js('return window.isSecureContext') is False
            page.press('space')
            page.waiting('the title')
            page.press('space')
            page.waiting('the menu')
            assert page.js('return Module.vorlisk.audio.ok'), 'no sound without a secure context'
            page.until(lambda: page.js('return Module.vorlisk.audio.loudest') > 0.05, 'the tune heard')

    def silent_audio_context(self):
        """An audio context that never renders (a browser with no audio
        device) is no sound card."""
        never_renders = """
          const Real = window.AudioContext;
          window.AudioContext = class extends Real {
            constructor(o) { super(o); this.suspend(); }
            resume() { return Promise.resolve(); }
          };"""
        with serve(self.site) as url, Browser() as page:
            page.before_load(never_renders)
            page.open(url)
            page.press('space')
            page.until(lambda: any('No SoundBlaster detected' in row for row in page.text()), 'the report')
            assert not page.js('return Module.vorlisk.audio.ok')
            page.waiting('the title')

    def installable(self):
        """The browser reads the manifest without complaint: the name, a
        standalone window, the program's icons; the licences are one link
        away."""
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            got = page.cdp('Page.getAppManifest')
            assert got.get('errors') == [], got.get('errors')
            import json
            manifest = json.loads(got['data'])
            assert manifest['name'] == 'Vorlisk/2' and manifest['display'] == 'standalone', manifest
            sizes = page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1], icons = arguments[0];
                Promise.all(icons.map((i) => new Promise((resolve) => {
                  const img = new Image();
                  img.onload = () => resolve(i.sizes + '=' + img.naturalWidth + 'x' + img.naturalHeight);
                  img.onerror = () => resolve(i.sizes + '=unreadable');
                  img.src = i.src;
                }))).then(done);""", manifest['icons'])
            assert sorted(sizes) == ['192x192=192x192', '512x512=512x512'], sizes
            link = page.js("return document.getElementById('licences').href")
            text = page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                fetch(arguments[0]).then((r) => r.text()).then(done);""", link)
            for words in ['MIT', 'GNU Lesser General Public License', 'Version 2.1', 'pool/main/a/adplug/adplug_',
                          'pool/main/libb/libbinio/libbinio_', 'CC BY 4.0']:
                assert words in text, words
            assert 'console-data' not in text, 'no font of another package is carried'

    def published(self):
        """The archive make web-dist makes, unpacked into a folder of a
        static site, is the whole page: it starts, sounds, saves, and
        carries its licences and the source it was built from."""
        import tarfile
        with tempfile.TemporaryDirectory() as root:
            with tarfile.open(self.dist) as archive:
                names = archive.getnames()
                archive.extractall(os.path.join(root, 'games'))
            for name in ['index.html', 'sw.js', 'manifest.webmanifest', 'licences.txt', 'vorlisk2-source.tar.gz']:
                assert 'vorlisk2/' + name in names, (name, names)
            with tarfile.open(os.path.join(root, 'games', 'vorlisk2', 'vorlisk2-source.tar.gz')) as source:
                assert 'vorlisk2-source/LICENSE' in source.getnames()
                assert 'vorlisk2-source/host/web/web_host.cpp' in source.getnames()
            with serve(root) as url, Browser() as page:
                page.open(url + 'games/vorlisk2/')
                self.to_menu_and_save(page, 'published')
                assert page.js('return Module.vorlisk.audio.ok')

    # --- What goes wrong.
    def no_webassembly(self):
        with serve(self.site) as url, Browser() as page:
            page.before_load('delete window.WebAssembly;')
            page.driver.get(url)
            sentence = 'Vorlisk/2 needs a browser that runs WebAssembly, and this one does not.'
            shown = lambda: page.js("return document.getElementById('message').innerText")
            page.until(lambda: shown() == sentence, 'the sentence')
            assert page.js('return typeof Module') == 'undefined', 'the program was loaded all the same'

    def save_fails(self, before_load, setup, code):
        with serve(self.site) as url, Browser() as page:
            if before_load:
                page.before_load(before_load)
            if setup:
                setup(page, url)
            page.open(url)
            page.press('space')
            for word in QUICK_SAVE:
                page.waiting('the program to read ' + word)
                page.press(word)
            got = page.ended()
            assert got == code, 'exit code %s, not %d' % (got, code)
            assert any(row.startswith('Runtime error %d' % code) for row in page.text()), page.text()
            # Nothing typed is lost: what the folder refused is handed over
            # as a download instead, the file a good save writes.
            handed = wait_for_download(page, 'xx-QUOR.APP')
            assert os.listdir(page.downloads) == ['xx-QUOR.APP'], os.listdir(page.downloads)
            assert 'handed to the browser as a download' in page.js(
                "return document.getElementById('status').textContent"), 'the end does not say where it went'
        with tempfile.TemporaryDirectory() as work:
            headless_run(self.build, QUICK_SAVE, work)
            with open(os.path.join(work, 'xx-QUOR.APP'), 'rb') as f:
                assert handed == f.read(), 'the application handed over differs from a good save'

    def storage_refused(self):
        refuse = """
          Object.defineProperty(window, 'indexedDB', { get() {
            return { open() { throw new DOMException('refused', 'SecurityError'); } }; } });"""
        self.save_fails(refuse, None, 5)

    def storage_full(self):
        def tiny_quota(page, url):
            page.cdp('Storage.overrideQuotaForOrigin', origin=url.rstrip('/'), quotaSize=1)
        self.save_fails(None, tiny_quota, 101)

    def name_store_fails(self):
        """The new file is stored under its temporary name, then the store
        of its own name (the folder's flush after the rename) is refused: the
        save fails with the number of a full disk, and the application is
        handed over as a download instead."""
        refuse_names = """
          const put = IDBObjectStore.prototype.put;
          IDBObjectStore.prototype.put = function (value, key) {
            if (!String(key).startsWith('.vorlisk2-')) throw new DOMException('full', 'QuotaExceededError');
            return put.call(this, value, key);
          };"""
        self.save_fails(refuse_names, None, 101)

    def reload_during_save(self):
        """A page closed in the middle of a save, after either of its two
        storing steps (the new file under its temporary name, then the
        rename) has been committed or lost, keeps the earlier file whole or
        the new one whole, and no temporary."""
        def quick_save(page, alias):
            page.press('space')
            for word in QUICK_SAVE:
                word = 'text:' + alias if word == 'text:Q' else word
                page.waiting('the program to read ' + word)
                page.press(word)

        # (the step's key, whether the browser commits it, which file is kept)
        cases = [('.vorlisk2-', True, 'earlier'), ('.vorlisk2-', False, 'earlier'),
                 ('xx-QUOR.APP', True, 'new'), ('xx-QUOR.APP', False, 'earlier')]
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            quick_save(page, 'Q')
            wait_for_download(page, 'xx-QUOR.APP')
            earlier = stored_files(page)['xx-QUOR.APP']
            for (cut, commit, kept_one), alias in zip(cases, 'RSTU'):
                what = 'cut after the step storing %s, %s' % (cut, 'committed' if commit else 'lost')
                page.open(url)
                # The page goes away at that step: nothing after it runs.
                page.js("""
                  window.beforeTheCut = true;
                  const cut = arguments[0], commit = arguments[1], put = IDBObjectStore.prototype.put;
                  IDBObjectStore.prototype.put = function (value, key) {
                    const r = put.call(this, value, key);
                    if (String(key).startsWith(cut)) {
                      const tx = this.transaction;
                      for (const name of ['oncomplete', 'onabort'])
                        Object.defineProperty(tx, name, { set() {}, get() { return null; } });
                      if (commit) tx.addEventListener('complete', () => location.reload());
                      else { tx.abort(); location.reload(); }
                    }
                    return r;
                  };""", cut, commit)
                quick_save(page, alias)
                page.until(lambda: page.js('return window.beforeTheCut === undefined && !!window.Module && '
                                           'Module.vorlisk.readyMs !== null'), 'the reload')
                stored = stored_files(page)
                assert sorted(stored) == ['xx-QUOR.APP'], '%s: %s' % (what, sorted(stored))
                kept = stored['xx-QUOR.APP']
                if kept_one == 'earlier':
                    assert kept == earlier, '%s: the earlier file is not kept whole' % what
                else:
                    assert kept.startswith(alias.encode() + b"'s Application") and \
                        kept.endswith(b'--End of Application--'), '%s: the new file is not kept whole' % what
                assert page.js('return FS.readdir("/QUORVANE")') == ['.', '..', 'xx-QUOR.APP'], what
                earlier = kept


    # --- A phone: taps as touch events, typing only as a phone keyboard's
    # text input, not one key event.
    def phone(self):
        with tempfile.TemporaryDirectory() as work:
            headless_run(self.build, PHONE_APPLICATION, work)
            with open(os.path.join(work, SAVED), 'rb') as f:
                expected = f.read()
        with serve(self.site) as url, Browser() as page:
            as_phone(page, portrait=True)
            page.before_load(COUNT_KEYDOWNS)
            page.open(url)
            buttons = page.js("return [...document.querySelectorAll('#keys button')].map((b) => b.textContent)")
            for name in ON_SCREEN_KEYS:
                assert name in buttons, 'no on-screen key %s: %s' % (name, buttons)
            named = {name_of(n) for n in ax_nodes(page) if (n.get('role') or {}).get('value') == 'button'}
            assert set(ON_SCREEN_KEYS) <= named, 'keys a screen reader does not find: %s' % (set(ON_SCREEN_KEYS) - named)
            if self.shots:
                page.driver.save_screenshot(os.path.join(self.shots, 'phone-start.png'))
            tap(page, '#screen')
            for step in PHONE_APPLICATION:
                if isinstance(step, tuple):
                    continue
                page.waiting('the program to read ' + step)
                if step.startswith('text:'):
                    if page.js('return document.activeElement.id') != 'typing':
                        tap(page, '#raise-keyboard')
                    text = step[5:]
                    if text in COMPOSED:
                        # A keyboard that composes a word as it is typed,
                        # and commits it whole.
                        for n in range(1, len(text) + 1):
                            page.cdp('Input.imeSetComposition', text=text[:n], selectionStart=n, selectionEnd=n)
                    page.cdp('Input.insertText', text=text)
                else:
                    tap(page, 'button', PHONE_KEYS[step])
                if step == 'text:Ada Lind' and self.shots:
                    page.waiting('the typed name')
                    page.driver.save_screenshot(os.path.join(self.shots, 'phone-portrait-form.png'))
            got = wait_for_download(page, SAVED)
            assert got == expected, 'the phone saved another file than the headless host: %r' % [
                (a, b) for a, b in zip(got.split(b'\r\n'), expected.split(b'\r\n')) if a != b][:4]
            assert page.js('return window.keydowns') == 0, 'the phone sent key events'
            picture = page.js("return document.getElementById('screen').getBoundingClientRect().toJSON()")
            keys = page.js("return document.getElementById('keys').getBoundingClientRect().toJSON()")
            assert abs(picture['width'] - 412) < 1, 'the picture does not span the width: %s' % picture
            assert keys['top'] >= picture['bottom'], 'the keys lie over the picture: %s %s' % (keys, picture)
            # Sideways, the keys stand beside the picture.
            as_phone(page, portrait=False)
            time.sleep(0.3)
            picture = page.js("return document.getElementById('screen').getBoundingClientRect().toJSON()")
            keys = page.js("return document.getElementById('keys').getBoundingClientRect().toJSON()")
            assert keys['left'] >= picture['right'], 'the keys lie over the picture: %s %s' % (keys, picture)
            if self.shots:
                page.driver.save_screenshot(os.path.join(self.shots, 'phone-landscape.png'))

    def desktop_shows_no_keys(self):
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            shown = lambda: page.js("return getComputedStyle(document.getElementById('keys')).display")
            assert shown() == 'none', 'a computer with a keyboard sees the on-screen keys'
            page.driver.find_element('id', 'show-keys').click()
            assert shown() == 'grid', 'the keys do not come when asked'
            assert not page.js('return Module.vorlisk.started'), 'a click on the page\'s button started the program'

    # --- What a screen reader gets.
    def screen_reader(self):
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            page.press('space')
            page.waiting('the title')
            page.press('space')
            page.waiting('the menu')
            time.sleep(0.3)
            counts, ms = page.js('return [window.vorliskWords, performance.now()]')
            # The report, the title and the menu fade in and out: the words
            # change at every step, and are taken four times a second at most.
            assert counts['changes'] > 2 * counts['updates'], counts
            assert counts['updates'] <= ms / 250 + 1, (counts, ms)
            texts = ax_texts(page)
            for label in ('Application', 'Exit Vorlisk/2', 'Lanternfall'):
                assert any(label in t for t in texts), 'the menu\'s %r is not in the accessibility tree' % label
            said = lambda: page.js("return document.getElementById('said').textContent")
            page.until(lambda: said() == 'Lanternfall', 'the lit item said')
            page.press('down')
            page.until(lambda: said() == 'Application', 'the next item said')
            for word in ('enter', 'enter'):
                page.waiting('the program to read ' + word)
                page.press(word)
            # Each field as it is entered: its prompt and what it holds.
            for words, heard in ([], 'Alias: empty'), (['text:Nyx', 'enter'], 'Abbreviation: empty'), \
                                (['up'], 'Alias: Nyx'):
                for word in words:
                    page.waiting('the program to read ' + word)
                    page.press(word)
                page.until(lambda: said() == heard, '%r said (%r)' % (heard, said()))
            nodes = ax_nodes(page)
            live = [n for n in nodes if prop(n, 'live') == 'polite']
            assert any(name_of(n) == 'Alias: Nyx' or 'Alias: Nyx' in texts_under(nodes, n) for n in live), \
                'the field and its prompt are not said politely: %s' % [texts_under(nodes, n) for n in live]
            page.until(lambda: any(t.startswith('Alias: Nyx') for t in ax_texts(page)), 'the alias in the words')
            assert any('General Information' in t for t in ax_texts(page))
            # Find and copy: the words are laid over the picture.
            rows = page.js("return [...document.querySelectorAll('#words .row')].map((r) => r.getBoundingClientRect().toJSON())")
            picture = page.js("return document.getElementById('screen').getBoundingClientRect().toJSON()")
            assert abs(rows[0]['top'] - picture['top']) < 2 and abs(rows[24]['bottom'] - picture['bottom']) < 2, rows
            assert page.js("return window.find('Abbreviation')"), 'the browser\'s find does not find the screen\'s words'
            # Selected, they are copied with Ctrl-C, which then breaks nothing.
            page.js("""const r = document.createRange();
                       r.selectNodeContents(document.querySelectorAll('#words .row')[2]);
                       getSelection().removeAllRanges(); getSelection().addRange(r);""")
            page.press('ctrl-c')
            time.sleep(0.5)
            assert page.js('return Module.vorlisk.exitCode') is None, 'Ctrl-C on a selection ended the program'
            page.js('getSelection().removeAllRanges()')
            page.press('ctrl-c')
            assert page.ended() == 255, 'Ctrl-C without a selection is the break key'

    # --- The end, in words, and a new start.
    def the_end(self):
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            quick_save = QUICK_SAVE
            page.press('space')
            for word in quick_save:
                page.waiting('the program to read ' + word)
                page.press(word)
            wait_for_download(page, 'xx-QUOR.APP')
            status = lambda: page.js("return document.getElementById('status').textContent")
            cases = [
                # (the keys to the end, what the page says, how it starts again)
                # From the saved notice: the menu, Exit, a key at the farewell.
                (['space', 'down', 'enter', 'space'], 'Vorlisk/2 has ended.', 'key'),
                # From the title: the form, a field typed in, the break key.
                (['space', 'down', 'enter', 'enter', 'text:Ab', 'break'], 'Vorlisk/2 was ended with Ctrl-Break.',
                 'tap'),
                (['break'], 'Vorlisk/2 was ended with Ctrl-Break.', 'key'),
            ]
            for run, (keys, said, again) in enumerate(cases, start=1):
                for word in keys:
                    page.waiting('the program to read ' + word)
                    page.press('ctrl-break' if word == 'break' else word)
                code = page.ended()
                assert status().startswith(said), status()
                assert status().endswith('Press a key, or tap or click the screen, to start it again.'), status()
                words = page.js("return [...document.querySelectorAll('#words .row')].map((r) => r.textContent)")
                assert not any('^C' in w for w in words), 'the break key\'s caret shows: %s' % words
                if code == 0:
                    assert any('Vorlisk' in w for w in words), 'the last screen is not in words: %s' % words
                if again == 'key':
                    page.press('space')
                else:
                    page.driver.find_element('id', 'stage').click()
                page.until(lambda: page.js('return Module.vorlisk.runs') == run + 1, 'a new start')
                page.waiting('the title again')
                assert status() == '', status()
                assert 'xx-QUOR.APP' in page.js('return FS.readdir("/QUORVANE")'), 'the kept file is gone'

    def runtime_error_in_words(self):
        with serve(self.site) as url, Browser() as page:
            page.cdp('Storage.overrideQuotaForOrigin', origin=url.rstrip('/'), quotaSize=1)
            page.open(url)
            page.press('space')
            for word in QUICK_SAVE:
                page.waiting('the program to read ' + word)
                page.press(word)
            assert page.ended() == 101
            said = page.js("return document.getElementById('status').textContent")
            assert said.startswith('Runtime error 101 (disk write error): '), said
            assert 'xx-QUOR.APP' in said, said
            page.press('space')
            page.waiting('the title again')

    # --- The kept applications.
    def kept_files(self):
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            page.driver.find_element('id', 'show-kept').click()
            names = lambda: page.js("return [...document.querySelectorAll('#kept .name')].map((e) => e.textContent)")
            assert names() == [], names()
            assert 'None yet' in page.js("return document.getElementById('kept-note').textContent")
            page.press('space')
            page.waiting('the title')
            page.press('space')
            for alias, abbreviation in (('Q', 'ab'), ('R', 'cd')):
                save_as(page, alias, abbreviation)
                page.until(lambda: abbreviation + '-QUOR.APP' in names(), 'the list after the save')
            assert names() == ['ab-QUOR.APP', 'cd-QUOR.APP'], names()
            # Reloaded, the list is there before the program starts.
            page.open(url)
            page.driver.find_element('id', 'show-kept').click()
            page.until(lambda: names() == ['ab-QUOR.APP', 'cd-QUOR.APP'], 'the list before the start')
            assert not page.js('return Module.vorlisk.started')
            os.remove(os.path.join(page.downloads, 'ab-QUOR.APP'))
            page.driver.find_element('css selector', '[aria-label="Download ab-QUOR.APP"]').click()
            assert wait_for_download(page, 'ab-QUOR.APP') == stored_files(page)['ab-QUOR.APP']
            page.driver.find_element('css selector', '[aria-label="Remove cd-QUOR.APP"]').click()
            page.driver.switch_to.alert.accept()
            page.until(lambda: names() == ['ab-QUOR.APP'], 'the list after the removal')
            assert sorted(stored_files(page)) == ['ab-QUOR.APP']
            assert page.js('return FS.readdir("/QUORVANE")') == ['.', '..', 'ab-QUOR.APP']
            assert not page.js('return Module.vorlisk.started'), 'the list\'s buttons started the program'

    # --- Leaving, full screen and F11.
    def leaving(self):
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            page.before_load(RECORD_KEYS)
            page.js(RECORD_KEYS)
            page.press('space')
            for word in ['space', 'down', 'enter', 'enter']:
                page.waiting('the program to read ' + word)
                page.press(word)
            page.waiting('the form')
            assert not page.js('return Module.vorlisk.unsaved'), 'unsaved before anything was typed'
            page.press('f11', 'f12')
            seen = page.js('return window.keysSeen')
            assert seen == [['F11', False], ['F12', True]], 'F11 not the browser\'s, or F12 not the program\'s: %s' % seen
            # WebDriver accepts a warning before leaving unasked, so the
            # page's answer to the event is what is looked at.
            asks = lambda: page.js(LEAVE)
            assert not asks(), 'a warning before anything was typed'
            page.press('text:Q')
            page.until(lambda: page.js('return Module.vorlisk.unsaved'), 'the unsaved input')
            assert asks(), 'no warning with an answer typed and not saved'
            for word in ['pgdn', 'pgdn', 'f5']:
                page.waiting('the program to read ' + word)
                page.press(word)
            page.until(lambda: not page.js('return Module.vorlisk.unsaved'), 'the save')
            assert not asks(), 'a warning once everything is saved'
            page.waiting('the saved notice')
            page.press('space')
            page.waiting('the menu')
            page.press('enter')
            page.waiting('the form again')
            page.press('text:x')
            page.until(lambda: asks(), 'the warning again after more typing')
            page.press('ctrl-break')
            page.ended()
            assert not asks(), 'a warning once the program has ended'
            page.driver.find_element('id', 'full-screen').click()
            page.until(lambda: page.js('return document.fullscreenElement !== null'), 'full screen')


# The application a phone types: a tap on Enter past the title.
PHONE_APPLICATION = ['enter', 'down', 'enter', 'enter', 'text:Nyx', 'enter', 'text:NX', 'enter', 'text:Ada Lind',
                     'pgdn', 'text:I draw lanterns.', 'pgdn', 'text:6', 'enter', 'text:Lanternpad', 'f5',
                     ('shot', 'saved')]
COMPOSED = {'Lanternpad'}
PHONE_KEYS = {'enter': 'Enter', 'down': 'Down', 'pgdn': 'PgDn', 'f5': 'F5'}
ON_SCREEN_KEYS = ['Esc', 'F1', 'F5', 'Tab', 'Enter', 'Backspace', 'Up', 'Down', 'Left', 'Right', 'PgUp', 'PgDn',
                  'Home', 'End', 'Ins', 'Del', 'Alt-H', 'Keyboard']
COUNT_KEYDOWNS = "window.keydowns = 0; window.addEventListener('keydown', () => { window.keydowns += 1; }, true);"
# What became of F11 and F12 once the page had its say.
RECORD_KEYS = """
  if (!window.keysSeen) {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => {
      if (e.code === 'F11' || e.code === 'F12') window.keysSeen.push([e.code, e.defaultPrevented]);
    });
  }"""


# Whether the page asks before it is left.
LEAVE = """
  const e = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(e);
  return e.defaultPrevented;"""


def as_phone(page, portrait):
    w, h = (412, 915) if portrait else (915, 412)
    page.cdp('Emulation.setDeviceMetricsOverride', width=w, height=h, deviceScaleFactor=2.625, mobile=True,
             screenOrientation={'type': 'portraitPrimary' if portrait else 'landscapePrimary',
                                'angle': 0 if portrait else 90})
    page.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)
    page.cdp('Emulation.setUserAgentOverride', userAgent='Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 '
             '(KHTML, like Gecko) Chrome/156.0.0.0 Mobile Safari/537.36')


def tap(page, selector, text=None):
    """A finger on the middle of the element (the first with that text)."""
    box = page.js("""
        const all = [...document.querySelectorAll(arguments[0])];
        const e = arguments[1] === null ? all[0] : all.find((b) => b.textContent === arguments[1]);
        return e ? e.getBoundingClientRect().toJSON() : null;""", selector, text)
    assert box, 'nothing to tap: %s %s' % (selector, text)
    x, y = box['left'] + box['width'] / 2, box['top'] + box['height'] / 2
    page.cdp('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
    page.cdp('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])


def ax_nodes(page):
    return page.cdp('Accessibility.getFullAXTree')['nodes']


def name_of(node):
    return (node.get('name') or {}).get('value', '')


def prop(node, name):
    for p in node.get('properties', []):
        if p['name'] == name:
            return p['value'].get('value')
    return None


def texts_under(nodes, node):
    by_id = {n['nodeId']: n for n in nodes}
    out, todo = [], list(node.get('childIds', []))
    while todo:
        n = by_id.get(todo.pop())
        if n:
            out.append(name_of(n))
            todo += n.get('childIds', [])
    return ' '.join(out)


def ax_texts(page):
    """The names of everything in the accessibility tree that is not ignored."""
    return [name_of(n) for n in ax_nodes(page) if not n.get('ignored') and name_of(n)]


def save_as(page, alias, abbreviation):
    """From the menu: the form, an alias and an abbreviation, F5, back to the
    menu."""
    first = not page.js('return window.roleChosen === true')
    words = ['down', 'enter'] + (['enter'] if first else []) + [
        'ctrl-y', 'text:' + alias, 'enter', 'ctrl-y', 'text:' + abbreviation, 'pgdn', 'pgdn', 'f5', 'space', 'up']
    for word in words:
        page.waiting('the program to read ' + word)
        page.press(word)
    page.js('window.roleChosen = true;')

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('site')
    ap.add_argument('build')
    ap.add_argument('--shots')
    ap.add_argument('--only')
    ap.add_argument('--dist', help='the archive of make web-dist, to test as published')
    a = ap.parse_args()
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    t = Tests(a.site, a.build, a.shots, a.dist)
    cases = [('PageTypesAWholeApplicationAsTheHeadlessHostDoes', t.application),
             ('CtrlBreakEndsTheProgram', t.break_key),
             ('NoWebAssemblyGetsOneSentence', t.no_webassembly),
             ('StorageRefusedGivesAccessDenied', t.storage_refused),
             ('StorageFullGivesDiskWriteError', t.storage_full),
             ('StoringTheNewNameFailsTheSave', t.name_store_fails),
             ('ReloadDuringASaveLosesNothing', t.reload_during_save),
             ('APhoneFillsAndSavesAWholeApplication', t.phone),
             ('AComputerSeesNoKeysUnlessAsked', t.desktop_shows_no_keys),
             ('AScreenReaderHearsTheMenuAndTheForm', t.screen_reader),
             ('TheEndIsSaidInWordsAndAKeyStartsAgain', t.the_end),
             ('ARuntimeErrorIsSaidWithItsReason', t.runtime_error_in_words),
             ('KeptApplicationsAreListedToDownloadOrRemove', t.kept_files),
             ('LeavingUnsavedAnswersAsksFirstAndF11IsTheBrowsers', t.leaving),
             ('ATuneChangeIsNotQueuedBehindTheOldTune', t.tune_change_is_not_queued),
             ('StrictContentSecurityPolicy', t.strict_policy),
             ('OpenedAsAFile', t.as_a_file),
             ('OfflineAtASubPath', t.offline_at_a_sub_path),
             ('ANewBuildReplacesTheOld', t.new_build_replaces_old),
             ('PlainHttpFromAnotherNamePlaysTheTunes', t.sound_over_plain_http),
             ('AnAudioContextThatNeverRendersIsNoSoundCard', t.silent_audio_context),
             ('InstallableWithItsLicences', t.installable)]
    if a.dist:
        cases.append(('ThePublishedArchiveIsTheWholePage', t.published))
    for name, fn in cases:
        if not a.only or a.only in name:
            t.run(name, fn)
    print('%d passed, %d failed' % (t.passed, t.failed))
    return 1 if t.failed else 0


if __name__ == '__main__':
    sys.exit(main())
