// Loads the program, or says in one sentence why it cannot. Opened from a
// file, the program's WebAssembly comes inside a script (Chromium fetches
// nothing from file://); served, the browser keeps the page's files for
// the next time with no network (sw.js).
'use strict';

(function () {
  const message = document.getElementById('message');
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    message.textContent = 'Vorlisk/2 needs a browser that runs WebAssembly, and this one does not.';
    return;
  }
  const add = (src, onerror) => {
    const s = document.createElement('script');
    s.src = src;
    s.async = false;  // in the order added
    if (onerror) s.onerror = onerror;
    document.body.appendChild(s);
  };
  if (location.protocol === 'file:') {
    add('vorlisk2-file.js', () => {
      message.textContent = 'Opened as a file, this page cannot load its program: serve its folder ' +
                            '(python3 -m http.server in it) and open http://127.0.0.1:8000/.';
      document.body.classList.add('failed');
    });
  } else if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('vorlisk2: not kept for offline use:', e));
  }
  add('vorlisk2.js');
})();
