#!/usr/bin/python3
"""Figures of the page, measured in headless Chromium from a loopback server:
how soon the start screen is ready after the page is asked for, what the
browser downloads (gzipped, all the service worker keeps), what a changed
frame costs to show, what the page does at the main menu with no tune
(timers, animation frames, audio), the CPU of the page's renderer process
with tune 4 playing there and of a page that plays silence through an
AudioWorklet, by turns, three times (with the share the machine takes to
render the sound, timed inside the page), and the time from Enter in the
music menu to the new tune leaving the audio context.

    bench/web_figures.py SITE [SECONDS]

CPU is one core's share over SECONDS (30 unless told), from the renderer's
/proc figures; timers and animation frames are counted by wrappers put into
the page before its own scripts."""

import gzip
import os
import re
import tempfile
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from browser import Browser, serve  # noqa: E402

HZ = os.sysconf('SC_CLK_TCK')

# Every way a page can schedule work, counted from before the page's own
# scripts run.
COUNTERS = """
(() => {
  const counts = window.pageWork = { timeouts: 0, intervals: 0, animationFrames: 0, messages: 0, idle: 0 };
  const wrap = (owner, name, key) => {
    const real = owner[name];
    owner[name] = function (...a) { ++counts[key]; return real.apply(this, a); };
  };
  wrap(window, 'setTimeout', 'timeouts');
  wrap(window, 'setInterval', 'intervals');
  wrap(window, 'requestAnimationFrame', 'animationFrames');
  wrap(window, 'requestIdleCallback', 'idle');
  wrap(MessagePort.prototype, 'postMessage', 'messages');
  wrap(window, 'postMessage', 'messages');
})();
"""


def renderer_pids(driver_pid):
    """The renderer processes of the browser that chromedriver started that
    can hold a page (the page's, and a spare one kept ready)."""
    children, pids = {}, []
    for p in os.listdir('/proc'):
        if not p.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % p) as f:
                ppid = int(f.read().rsplit(')', 1)[1].split()[1])
            with open('/proc/%s/cmdline' % p, 'rb') as f:
                cmd = f.read().replace(b'\0', b' ')  # a renderer rewrites its own, space-separated
        except OSError:
            continue
        children.setdefault(ppid, []).append((int(p), cmd))
    stack = [driver_pid]
    while stack:
        for pid, cmd in children.get(stack.pop(), []):
            stack.append(pid)
            # Not the browser's own user interface nor an extension's.
            if b'--type=renderer' in cmd and b'--top-chrome-webui' not in cmd and b'--extension-process' not in cmd:
                pids.append(pid)
    return pids


def ticks(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_share(pids, seconds):
    before = {p: ticks(p) for p in pids}
    time.sleep(seconds)
    return sum(ticks(p) - before[p] for p in pids) / HZ / seconds * 100


# For comparison: a page with an AudioWorklet that plays silence and does
# nothing else, what a page that makes its own sound pays Chromium at the
# least that way, with the page's latency hint (a shorter device buffer
# wakes the audio threads more often).
EMPTY_WORKLET_PAGE = """<!DOCTYPE html><html><body><script>
window.addEventListener('keydown', async () => {
  const c = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  await c.audioWorklet.addModule('silence.js');
  new AudioWorkletNode(c, 'silence', { numberOfInputs: 0, outputChannelCount: [2] }).connect(c.destination);
  window.playing = true;
});
</script></body></html>"""
SILENCE = "registerProcessor('silence', class extends AudioWorkletProcessor { process() { return true; } });"


# Enter in the music menu: from the keydown to the moment the first frame
# rendered after it leaves the audio context (the time it is scheduled at,
# through getOutputTimestamp, which counts the device's latency in).
ENTER_TO_SOUND = """
window.enterToSound = [];
window.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || !window.Module || !Module.vorlisk || !Module.vorlisk.audio.ok) return;
  const audio = Module.vorlisk.audio, t0 = e.timeStamp;
  audio.markNext((at) => {
    const ts = audio.ctx.getOutputTimestamp();
    window.enterToSound.push(ts.performanceTime + (at - ts.contextTime) * 1000 - t0);
  });
}, true);
"""


def to_menu(page, url):
    page.open(url)
    page.press('space')
    page.waiting('the title', 30)
    page.press('space')
    page.waiting('the menu', 30)
    time.sleep(2)  # past the fade and the second of silence a rest waits for


RUNS = 3


def tune_page(url, seconds):
    """Tune 4 at the menu of a fresh page: the renderer's CPU, the share the
    machine takes to render it, the frames a second rendered and the work
    the page set meanwhile."""
    with Browser() as page:
        page.before_load(COUNTERS)
        to_menu(page, url)
        assert page.js('return Module.vorlisk.audio.ok'), 'no sound in this browser'
        pids = renderer_pids(page.driver.service.process.pid)
        frames0 = page.js('return Module.vorlisk.audio.framesRendered')
        render0 = page.js('return Module.vorlisk.audio.renderMs')
        before = page.js('return Object.assign({}, window.pageWork)')
        t0 = time.monotonic()
        cpu = cpu_share(pids, seconds)
        elapsed = time.monotonic() - t0
        rate = (page.js('return Module.vorlisk.audio.framesRendered') - frames0) / elapsed
        synthesis = (page.js('return Module.vorlisk.audio.renderMs') - render0) / 1000 / elapsed * 100
        after = page.js('return Object.assign({}, window.pageWork)')
        return cpu, synthesis, rate, {k: after[k] - before[k] for k in after}


def silent_page(url, seconds):
    with Browser() as page:
        page.driver.get(url)
        page.press('space')
        page.until(lambda: page.js('return window.playing === true'), 'the silent worklet')
        time.sleep(2)
        return cpu_share(renderer_pids(page.driver.service.process.pid), seconds)


def main():
    site = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    rows = []

    def row(name, target, value):
        rows.append((name, target, value))
        print('%-62s %-14s %s' % (name, target, value), flush=True)

    # What the browser fetches: the service worker and every file it keeps.
    with open(os.path.join(site, 'sw.js')) as f:
        kept = re.findall(r"'([^']+)'", re.search(r'const FILES = \[(.*?)\];', f.read()).group(1))
    sizes = {n: len(gzip.compress(open(os.path.join(site, n), 'rb').read(), 9)) for n in kept + ['sw.js']}
    big = sorted(sizes, key=sizes.get, reverse=True)[:3]
    row('The page, gzipped: the service worker and all it keeps', '<= 300 KB',
        '%.0f KB in %d files (%s; the rest %.0f KB)' % (
            sum(sizes.values()) / 1024, len(sizes), ', '.join('%s %.0f KB' % (n, sizes[n] / 1024) for n in big),
            sum(v for n, v in sizes.items() if n not in big) / 1024))

    with serve(site) as url:
        with Browser() as page:
            page.cdp('Network.enable')
            page.cdp('Network.setCacheDisabled', cacheDisabled=True)
            ready = []
            for _ in range(7):
                page.open(url + 'index.html')
                ready.append(page.js('return Module.vorlisk.readyMs'))
            row('Start screen ready after the page is asked for (median of 7, uncached)', '<= 100 ms',
                '%.1f ms (%.1f-%.1f)' % (statistics.median(ready), min(ready), max(ready)))

            # Frames: the report, the title's fade, the flash, the menu, the
            # help page and back: every changed frame the page showed.
            page.press('space')
            page.waiting('the title', 30)
            for key in ['space', 'alt-h', 'esc', 'f1', 'esc']:
                page.press(key)
                page.waiting('the program after ' + key, 30)
            ms = sorted(page.js('return Module.vorlisk.frameMs'))
            p95 = ms[int(len(ms) * 0.95)]
            row('A changed frame shown (render, RGBA, canvas), median; 95th pct', '<= 1 ms',
                '%.2f ms; %.2f ms (%d frames)' % (statistics.median(ms), p95, len(ms)))

        with Browser() as page:
            page.before_load(COUNTERS)
            to_menu(page, url + '?no-sound')
            before = page.js('return Object.assign({}, window.pageWork)')
            pids = renderer_pids(page.driver.service.process.pid)
            cpu = cpu_share(pids, min(seconds, 10.0))
            after = page.js('return Object.assign({}, window.pageWork)')
            work = {k: after[k] - before[k] for k in after}
            row('At the menu, no tune, 10 s: timers set', '0',
                '%d (%d timeouts, %d intervals, %d idle callbacks)' % (
                    work['timeouts'] + work['intervals'] + work['idle'], work['timeouts'], work['intervals'],
                    work['idle']))
            row('At the menu, no tune, 10 s: animation frames, messages', '0, 0',
                '%d, %d' % (work['animationFrames'], work['messages']))
            row('At the menu, no tune: audio context', 'none', str(page.js('return Module.vorlisk.audio.ctx')))
            row('At the menu, no tune: CPU of the renderer, one core', '0 %', '%.2f %%' % cpu)

        # The tune's page and the silent one by turns, each from a fresh
        # browser, so that what else the machine does falls on both.
        tunes, silents, syntheses, work = [], [], [], None
        with tempfile.TemporaryDirectory() as empty:
            with open(os.path.join(empty, 'index.html'), 'w') as f:
                f.write(EMPTY_WORKLET_PAGE)
            with open(os.path.join(empty, 'silence.js'), 'w') as f:
                f.write(SILENCE)
            with serve(empty) as silent_url:
                for _ in range(RUNS):
                    cpu, synthesis, rate, work = tune_page(url, seconds)
                    tunes.append(cpu)
                    syntheses.append(synthesis)
                    silents.append(silent_page(silent_url, seconds))
        spread = lambda v: '%.2f %% (%s)' % (statistics.median(v), ', '.join('%.2f' % x for x in v))
        row('Tune 4 at the menu: CPU of the renderer, one core (%.0f s, median of %d)' % (seconds, RUNS),
            '<= 2.5 %', '%s; %.0f frames/s synthesised, %d timers, %d animation frames' % (
                spread(tunes), rate, work['timeouts'] + work['intervals'], work['animationFrames']))
        row('Of that, the machine rendering it, timed in the page', '',
            spread(syntheses) + ' (the chip, its player, the line out and the floats)')
        row('For comparison: an empty AudioWorklet playing silence, same measure', '', spread(silents))
        row("The tune's own cost: tune 4's page less the silent one, by turns", '<= 1.0 %',
            spread([t - q for t, q in zip(tunes, silents)]))
        row("Tune 4's page less the machine rendering it: its audio path", '',
            spread([t - q for t, q in zip(tunes, syntheses)]))

        with Browser() as page:
            page.before_load(ENTER_TO_SOUND)
            to_menu(page, url)
            page.press('f1')
            page.waiting('the music menu', 30)
            for _ in range(9):
                time.sleep(1.5)  # the chunks scheduled ahead again
                page.press('down')
                page.waiting('the music menu', 30)
                page.press('enter')
                page.waiting('the new tune', 30)
            page.until(lambda: len(page.js('return window.enterToSound')) == 9, 'the tunes heard')
            ms = sorted(page.js('return window.enterToSound'))
            row('Enter in the music menu to the new tune out of the context, median of 9', '<= 120 ms',
                '%.0f ms (%.0f-%.0f; the context\'s own latency %.0f ms)' % (
                    statistics.median(ms), ms[0], ms[-1],
                    1000 * page.js('return Module.vorlisk.audio.ctx.baseLatency + '
                                   'Module.vorlisk.audio.ctx.outputLatency')))

    return 0


if __name__ == '__main__':
    sys.exit(main())
