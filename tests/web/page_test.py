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
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, HEIGHT, WIDTH, read_png_rgb, serve  # noqa: E402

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
    def __init__(self, site, build, shots):
        self.site, self.build, self.shots = site, build, shots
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

    def name_store_fails(self):
        """The new file is stored under its temporary name, then the store
        of its own name (the folder's flush after the rename) is refused: the
        save fails with the number of a full disk, nothing is handed over."""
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('site')
    ap.add_argument('build')
    ap.add_argument('--shots')
    ap.add_argument('--only')
    a = ap.parse_args()
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    t = Tests(a.site, a.build, a.shots)
    cases = [('PageTypesAWholeApplicationAsTheHeadlessHostDoes', t.application),
             ('CtrlBreakEndsTheProgram', t.break_key),
             ('NoWebAssemblyGetsOneSentence', t.no_webassembly),
             ('StorageRefusedGivesAccessDenied', t.storage_refused),
             ('StorageFullGivesDiskWriteError', t.storage_full),
             ('StoringTheNewNameFailsTheSave', t.name_store_fails),
             ('ReloadDuringASaveLosesNothing', t.reload_during_save)]
    for name, fn in cases:
        if not a.only or a.only in name:
            t.run(name, fn)
    print('%d passed, %d failed' % (t.passed, t.failed))
    return 1 if t.failed else 0


if __name__ == '__main__':
    sys.exit(main())
