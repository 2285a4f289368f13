// The page's side of the web host (host/web/web_host.cpp), run before the
// program's module: the canvas, the keys, the sound, the folder the browser
// keeps, and the facts about the computer that a page can learn. The
// program calls in through Module.vorlisk; the page calls the program's
// exported _vk_ functions, also while the program sleeps.
'use strict';

(function () {
  const WIDTH = 720, HEIGHT = 400;
  const FOLDER = '/QUORVANE';
  const TEMPORARY = '.vorlisk2-';  // the machine's names for files being written
  const vorlisk = Module.vorlisk = {
    started: false,
    ended: false,
    runs: 0,
    unsaved: false,  // the form holds typed input not yet saved
    endReason: '',
    waiting: false,  // for a key, the screen shown as the program left it
    exitCode: null,
    readyMs: null,
    // Per shown frame: the program's render and the canvas's share, in ms.
    frameMs: [],
  };

  // --- The screen. The frame is put on a 720x400 canvas, enlarged on the
  // visible one by whole numbers (nearest, so the glyphs stay sharp); the
  // browser scales that to the 4:3 box, filtering only what is left over.
  const screen = document.getElementById('screen');
  const screenCtx = screen.getContext('2d', { alpha: false });
  const frame = document.createElement('canvas');
  frame.width = WIDTH;
  frame.height = HEIGHT;
  const frameCtx = frame.getContext('2d', { alpha: false });
  let image = null, kx = 1, ky = 1;

  // The picture fills the box the page gives it (#stage, beside the keys),
  // or the window.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const stage = document.getElementById('stage');
    const boxW = stage ? stage.clientWidth : window.innerWidth, boxH = stage ? stage.clientHeight : window.innerHeight;
    let w = boxW, h = w * 3 / 4;
    if (h > boxH) {
      h = boxH;
      w = h * 4 / 3;
    }
    kx = Math.max(1, Math.floor(w * dpr / WIDTH));
    ky = Math.max(1, Math.floor(h * dpr / HEIGHT));
    if (screen.width !== WIDTH * kx || screen.height !== HEIGHT * ky) {
      screen.width = WIDTH * kx;
      screen.height = HEIGHT * ky;
    }
    screen.style.width = w + 'px';
    screen.style.height = h + 'px';
    screenCtx.imageSmoothingEnabled = false;
    screenCtx.drawImage(frame, 0, 0, WIDTH, HEIGHT, 0, 0, screen.width, screen.height);
  }
  window.addEventListener('resize', layout);
  if (typeof ResizeObserver !== 'undefined' && document.getElementById('stage'))
    new ResizeObserver(layout).observe(document.getElementById('stage'));
  // The page's other parts (the keys, the screen's words, the kept files)
  // hear of the program by events on the window.
  function tell(name, detail) {
    window.dispatchEvent(new CustomEvent('vorlisk2:' + name, { detail: detail }));
  }

  vorlisk.present = (ptr, y0, y1, renderMs) => {
    const t0 = performance.now();
    if (image === null || image.data.buffer !== HEAPU8.buffer)
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
    frameCtx.putImageData(image, 0, 0, 0, y0, WIDTH, y1 - y0);
    screenCtx.drawImage(frame, 0, y0, WIDTH, y1 - y0, 0, y0 * ky, WIDTH * kx, (y1 - y0) * ky);
    vorlisk.frameMs.push(renderMs + performance.now() - t0);
    if (vorlisk.frameMs.length > 4096) vorlisk.frameMs.splice(0, 2048);
  };

  // --- Time. The program sleeps until the time is up or a key comes; with
  // no time given, until a key alone, and then no timer runs at all.
  let wakeUp = null, timer = 0;
  function wake() {
    if (timer) {
      clearTimeout(timer);
      timer = 0;
    }
    const w = wakeUp;
    wakeUp = null;
    if (w) w();
  }
  vorlisk.sleep = (ms) => new Promise((resolve) => {
    wakeUp = resolve;
    if (ms >= 0) timer = setTimeout(() => { timer = 0; wake(); }, ms);
  });

  // --- Keys. Which PC key an event is, and whether the browser may act on
  // it, the program decides (web_keys.cpp); the lock keys' state comes with
  // every event.
  function flagsOf(e) {
    const state = (name) => (e.getModifierState && e.getModifierState(name)) ? 1 : 0;
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (state('AltGraph') << 3) |
           (e.metaKey ? 16 : 0) | (state('CapsLock') << 5) | (state('NumLock') << 6);
  }
  let locks = -1;
  function tellLocks(e) {
    if (!e.getModifierState) return;
    const now = flagsOf(e) & 96;
    if (now === locks) return;
    locks = now;
    Module._vk_locks(now & 32, now & 64);
    wake();
  }

  function key(code, name, flags) {
    stringToUTF8(code, Module._vk_code_buffer(), 64);
    stringToUTF8(name, Module._vk_key_buffer(), 64);
    const prevent = Module._vk_key(flags);
    wake();
    return prevent;
  }
  // A key of the page's own (the on-screen keys, a phone's typing): the
  // modifiers given, the lock keys as the keyboard last said.
  vorlisk.key = (code, name, mods) => {
    if (vorlisk.started && !vorlisk.ended) key(code, name, (mods & 31) | Math.max(locks, 0));
  };
  window.addEventListener('keydown', (e) => {
    if (!vorlisk.started) {
      // Esc and the modifiers alone do not count as a gesture for the sound;
      // F11 stays the browser's full screen.
      if (e.key === 'Escape' || e.code === 'F11' ||
          ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock'].includes(e.key))
        return;
      e.preventDefault();
      start();
      return;
    }
    if (vorlisk.ended) return;
    // With the screen's words selected, Ctrl-C copies them (Ctrl-Break
    // still breaks).
    if (e.ctrlKey && !e.altKey && e.code === 'KeyC' && String(window.getSelection()) !== '') return;
    const flags = flagsOf(e);
    locks = flags & 96;
    if (key(e.code || '', e.key || '', flags)) e.preventDefault();
  }, true);
  window.addEventListener('keyup', (e) => { if (vorlisk.started && !vorlisk.ended) tellLocks(e); }, true);
  window.addEventListener('pointerdown', (e) => {
    // The page's own controls start nothing by a touch of their own.
    if (e.target && e.target.closest && e.target.closest('#panel')) return;
    if (!vorlisk.started) start();
    else if (!vorlisk.ended) tellLocks(e);
  });

  // --- Starting: on the first key or click, because a browser sounds
  // nothing before one. The sound is made ready first, so the tune is heard
  // from its first note.
  let startResolve = null, starting = false;
  vorlisk.waitStart = () => new Promise((resolve) => { startResolve = resolve; });
  vorlisk.ready = () => {
    vorlisk.readyMs = performance.now();
    document.body.classList.add('ready');
  };
  async function start() {
    if (starting || startResolve === null) return;
    starting = true;
    await audio.open();
    vorlisk.started = true;
    vorlisk.ended = false;
    vorlisk.exitCode = null;
    vorlisk.runs += 1;
    const resolve = startResolve;
    startResolve = null;
    tell('start', vorlisk.runs);
    resolve();
  }
  vorlisk.begin = start;
  // The program has ended; a key or a tap starts it again.
  vorlisk.end = (code, reason) => {
    vorlisk.ended = true;
    vorlisk.started = false;
    starting = false;
    vorlisk.unsaved = false;
    vorlisk.exitCode = code;
    vorlisk.endReason = reason;
    audio.close();
    tell('end', { code: code, reason: reason });
  };
  vorlisk.textChanged = () => tell('text');
  vorlisk.screenText = () => UTF8ToString(Module._vk_screen_text());
  vorlisk.choice = (label) => tell('choice', label);
  vorlisk.field = (prompt, column, row, length) =>
    tell('field', { prompt: prompt, column: column, row: row, length: length });

  // --- Sound. The machine renders on this thread as the context plays
  // its chunks (page/sound.js); while its sound rests the context is
  // suspended, so silence costs nothing, and what may sound resumes it.
  // The device's own buffer is what a tune's change cannot skip: kept short.
  const LATENCY_HINT = 'interactive';
  // How long a new context may take to play its first frames: Firefox
  // takes 1.5-1.8 s to open a PulseAudio stream when it starts afresh.
  const RENDER_WAIT_MS = 3000;
  const audio = vorlisk.audio = {
    ctx: null,
    chunks: null,
    ok: false,
    resting: false,
    framesRendered: 0,
    renderMs: 0,  // the time the machine took to render them, for the figures
    loudest: 0,  // the largest sample so far (of every 64th), for a test
    available() { return this.ok; },
    async open() {
      if (new URLSearchParams(location.search).has('no-sound')) return;
      if (typeof AudioContext === 'undefined') return;
      let timer = 0;
      try {
        const ctx = this.ctx = new AudioContext({ sampleRate: 48000, latencyHint: LATENCY_HINT });
        // A context that never renders (a browser with no audio device) is
        // no sound card: a quantum of silence must have played, soon.
        const rendering = await new Promise((resolve) => {
          timer = setTimeout(() => resolve(false), RENDER_WAIT_MS);
          const probe = ctx.createBufferSource();
          probe.buffer = ctx.createBuffer(1, 128, ctx.sampleRate);
          probe.onended = () => resolve(true);
          probe.connect(ctx.destination);
          probe.start();
        });
        clearTimeout(timer);
        if (!rendering) throw new Error('the audio context does not render');
        this.chunks = new Vorlisk2Chunks(ctx, (frames) => this.render(frames));
        this.ok = true;
        this.chunks.fill();
      } catch (e) {
        clearTimeout(timer);
        console.warn('vorlisk2: no sound:', e);
        this.close();
      }
    },
    // The machine's next frames, left channel then right.
    render(frames) {
      const t0 = performance.now();
      const at = Module._vk_render_audio(frames) >> 2;
      this.renderMs += performance.now() - t0;
      this.framesRendered += frames;
      const samples = HEAPF32.subarray(at, at + 2 * frames);
      for (let i = 0; i < samples.length; i += 64) this.loudest = Math.max(this.loudest, Math.abs(samples[i]));
      if (Module._vk_audio_at_rest() && !this.resting) {
        this.resting = true;
        this.ctx.suspend();
      }
      return samples;
    },
    // What is scheduled is the silence of the rest, or the tune before a
    // change: it gives way to what is rendered from now on.
    drop() {
      if (this.ok) this.chunks.drop();
    },
    wake() {
      if (!this.ok || !this.resting) return;
      this.resting = false;
      this.drop();
      this.ctx.resume();
    },
    // Calls back with the context time at which the frame rendered next is
    // played (for the figures).
    markNext(callback) {
      this.chunks.markNext(callback);
    },
    close() {
      this.ok = false;
      // The next run's context starts at no rest of this one's.
      this.resting = false;
      if (this.chunks) this.chunks.close();
      this.chunks = null;
      if (this.ctx) this.ctx.close().catch(() => {});
      this.ctx = null;
    },
  };

  // --- The processor: what the browser says of it, and its clock timed
  // from a chain of dependent additions in a module of our own (the
  // program's compiler would fold such a chain; the browser's does not).
  function chainModule() {
    const body = [0x01, 0x01, 0x7f, 0x20, 0x01, 0x21, 0x02, 0x03, 0x40];
    for (let i = 0; i < 16; ++i) body.push(0x20, 0x02, 0x20, 0x01, 0x6a, 0x21, 0x02);  // x = x + m
    body.push(0x20, 0x00, 0x41, 0x01, 0x6b, 0x22, 0x00, 0x0d, 0x00, 0x0b, 0x20, 0x02, 0x0b);
    const leb = (n) => n < 128 ? [n] : [(n & 127) | 128, n >> 7];
    const code = [0x01, ...leb(body.length), ...body];
    const bytes = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
                   0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,   // (i32, i32) -> i32
                   0x03, 0x02, 0x01, 0x00,
                   0x07, 0x09, 0x01, 0x05, 0x63, 0x68, 0x61, 0x69, 0x6e, 0x00, 0x00,  // "chain"
                   0x0a, ...leb(code.length), ...code];
    return new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(bytes))).exports.chain;
  }
  let chain = null;
  vorlisk.timeAdditions = (count) => {
    if (chain === null) {
      chain = chainModule();
      chain(20000, 3);  // compiled for speed before it is timed
    }
    const rounds = Math.max(1, Math.round(count / 16));
    const t0 = performance.now();
    chain(rounds, 3);
    return performance.now() - t0;
  };
  function simdValidates() {
    const zero = new Array(16).fill(0);
    const bytes = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
                   0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,              // () -> v128
                   0x03, 0x02, 0x01, 0x00,
                   0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, ...zero, 0x0b];  // v128.const 0
    try { return WebAssembly.validate(new Uint8Array(bytes)); } catch (e) { return false; }
  }
  const facts = vorlisk.facts = { architecture: '', bitness: 0, threads: navigator.hardwareConcurrency | 0, simd: false };
  function guessFromAgent() {
    const ua = navigator.userAgent;
    if (/aarch64|arm64/i.test(ua)) Object.assign(facts, { architecture: 'arm', bitness: 64 });
    else if (/\barm/i.test(ua)) Object.assign(facts, { architecture: 'arm', bitness: 32 });
    else if (/x86_64|x64|amd64|Win64|WOW64/i.test(ua)) Object.assign(facts, { architecture: 'x86', bitness: 64 });
    else if (/i[3-6]86|x86/i.test(ua)) Object.assign(facts, { architecture: 'x86', bitness: 32 });
  }

  // --- The folder the application files go in, kept in the browser's
  // IndexedDB. A flush of a file or of the folder (fsync, page/library.js)
  // stores every change in the folder in one transaction, so a reload in the
  // middle finds the folder as before or as after; a new application file
  // stored is handed to the browser as a download at once.
  const store = vorlisk.store = {
    db: null,
    refused: null,
    stored: new Map(),  // name -> timestamp of what the database holds
    lastUrl: null,
    open() {
      return new Promise((resolve, reject) => {
        let req;
        try {
          req = indexedDB.open('vorlisk2', 1);
        } catch (e) {
          return reject(e);
        }
        req.onupgradeneeded = () => req.result.createObjectStore('files');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
        req.onblocked = () => reject(new Error('blocked'));
      });
    },
    async load() {
      try {
        if (typeof indexedDB === 'undefined') throw new Error('no IndexedDB');
        this.db = await this.open();
      } catch (e) {
        this.refused = e;
        console.warn('vorlisk2: the browser keeps no files for this page:', e);
        return;
      }
      const entries = await new Promise((resolve) => {
        const tx = this.db.transaction('files', 'readonly');
        const os = tx.objectStore('files');
        const keys = os.getAllKeys(), values = os.getAll();
        tx.oncomplete = () => resolve(keys.result.map((k, i) => [k, values.result[i]]));
        tx.onabort = () => resolve([]);
      });
      const stale = [];
      for (const item of entries) {
        const name = item[0], entry = item[1];
        if (name.startsWith(TEMPORARY)) {
          stale.push(name);  // a save cut short; the earlier file is whole
          continue;
        }
        const path = FOLDER + '/' + name;
        FS.writeFile(path, entry.contents);
        FS.utime(path, entry.timestamp, entry.timestamp);
        this.stored.set(name, FS.stat(path).mtime.getTime());
      }
      if (stale.length) {
        await new Promise((resolve) => {
          const tx = this.db.transaction('files', 'readwrite');
          stale.forEach((name) => tx.objectStore('files').delete(name));
          tx.oncomplete = tx.onabort = resolve;
        });
      }
      tell('files');
    },
    // The applications kept, by name.
    names() {
      return [...this.stored.keys()].filter((name) => !name.startsWith(TEMPORARY)).sort();
    },
    download(name) {
      this.handOver(name, FS.readFile(FOLDER + '/' + name));
    },
    remove(name, done) {
      try {
        FS.unlink(FOLDER + '/' + name);
      } catch (e) {
        // gone already
      }
      this.sync((failure) => {
        tell('files');
        if (done) done(failure);
      });
    },
    // Stores the folder's changes; done(null) once they are, or done(the
    // browser's reason) when they are not and the database is as it was.
    sync(done) {
      if (this.db === null) return done('refused');
      const here = new Map();
      for (const name of FS.readdir(FOLDER)) {
        if (name === '.' || name === '..') continue;
        const st = FS.stat(FOLDER + '/' + name);
        if (FS.isFile(st.mode)) here.set(name, st.mtime.getTime());
      }
      const puts = [...here.keys()].filter((name) => this.stored.get(name) !== here.get(name));
      const gone = [...this.stored.keys()].filter((name) => !here.has(name));
      if (puts.length === 0 && gone.length === 0) return done(null);
      let tx;
      const contents = new Map();
      try {
        tx = this.db.transaction('files', 'readwrite');
        const os = tx.objectStore('files');
        // What goes first: it makes room for what comes.
        gone.forEach((name) => os.delete(name));
        for (const name of puts) {
          const bytes = FS.readFile(FOLDER + '/' + name);
          contents.set(name, bytes);
          os.put({ contents: bytes, timestamp: here.get(name) }, name);
        }
      } catch (e) {
        if (tx) try { tx.abort(); } catch (ignored) {}
        return done(e.name || 'error');
      }
      tx.oncomplete = () => {
        gone.forEach((name) => this.stored.delete(name));
        for (const name of puts) {
          this.stored.set(name, here.get(name));
          if (!name.startsWith(TEMPORARY)) this.handOver(name, contents.get(name));
        }
        tell('files');
        done(null);
      };
      tx.onabort = () => done((tx.error && tx.error.name) || 'AbortError');
    },
    handOver(name, bytes) {
      if (this.lastUrl) URL.revokeObjectURL(this.lastUrl);
      this.lastUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const a = document.createElement('a');
      a.href = this.lastUrl;
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
    },
  };

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    FS.mkdir(FOLDER);
    FS.mount(MEMFS, {}, FOLDER).mount.vorliskStore = store;
    addRunDependency('vorlisk2-store');
    store.load().catch((e) => console.warn('vorlisk2: stored files unreadable:', e))
         .finally(() => removeRunDependency('vorlisk2-store'));
    facts.simd = simdValidates();
    guessFromAgent();
    if (navigator.userAgentData && navigator.userAgentData.getHighEntropyValues) {
      addRunDependency('vorlisk2-facts');
      navigator.userAgentData.getHighEntropyValues(['architecture', 'bitness'])
        .then((v) => {
          if (v.architecture) facts.architecture = v.architecture;
          if (v.bitness) facts.bitness = Number(v.bitness);
        })
        .catch(() => {})
        .finally(() => removeRunDependency('vorlisk2-facts'));
    }
  });
  Module.onAbort = (what) => {
    document.getElementById('message').textContent = 'Vorlisk/2 stopped: ' + what;
    document.body.classList.add('failed');
  };
  layout();
})();
