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
        """Enter in the music menu: the new tune is what plays once the page
        has answered the worklet, not after all it had rendered ahead of the
        old one (counted in the audio clock's frames, not in time)."""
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
                time.sleep(1.0)  # the worklet's queue full again
                page.press('down')
                page.waiting('the music menu')
                page.press('enter')
                page.waiting('the new tune')
            page.until(lambda: len(page.js('return window.heardAfter')) == 3, 'the new tunes heard')
            frames = page.js('return window.heardAfter')
            # The worklet holds up to two chunks of 4096 frames ahead.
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

    def sound_needs_https(self):
        """Served over plain http from a name that is not this computer the
        start screen says that sound needs https; from this computer it does
        not."""
        line = 'Sound needs the page served over https'
        with serve(self.site, host='vorlisk.test') as url, \
                Browser(args=['--host-resolver-rules=MAP vorlisk.test 127.0.0.1']) as page:
            page.open(url)
            assert page.js('return window.isSecureContext') is False
            assert line in page.text()[5], page.text()[:8]
            page.press('space')
            page.waiting('the title')
            assert not page.js('return Module.vorlisk.audio.ok')
        with serve(self.site) as url, Browser() as page:
            page.open(url)
            assert not any(line in row for row in page.text()), page.text()[:8]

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
                          'pool/main/libb/libbinio/libbinio_', 'console-data']:
                assert words in text, words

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
            assert not os.listdir(page.downloads), os.listdir(page.downloads)

    def storage_refused(self):
        refuse = """
          Object.defineProperty(window, 'indexedDB', { get() {
            return { open() { throw new DOMException('refused', 'SecurityError'); } }; } });"""
        self.save_fails(refuse, None, 5)

    def storage_full(self):
        def tiny_quota(page, url):
            page.cdp('Storage.overrideQuotaForOrigin', origin=url.rstrip('/'), quotaSize=1)
        self.save_fails(None, tiny_quota, 101)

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
             ('ReloadDuringASaveLosesNothing', t.reload_during_save),
             ('ATuneChangeIsNotQueuedBehindTheOldTune', t.tune_change_is_not_queued),
             ('StrictContentSecurityPolicy', t.strict_policy),
             ('OpenedAsAFile', t.as_a_file),
             ('OfflineAtASubPath', t.offline_at_a_sub_path),
             ('ANewBuildReplacesTheOld', t.new_build_replaces_old),
             ('PlainHttpSaysSoundNeedsHttps', t.sound_needs_https),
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
