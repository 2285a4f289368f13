// The page around the picture, built before the program loads: the box the
// picture fits in, and below it (beside it, on a phone held sideways) the
// panel with what the page says, its buttons, the on-screen keys and the
// kept files. Full screen and the warning before leaving unsaved answers
// live here too.
'use strict';

(function () {
  const body = document.body;
  const screen = document.getElementById('screen');

  function make(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const name in attributes) e.setAttribute(name, attributes[name]);
    if (text) e.textContent = text;
    return e;
  }
  window.vorliskMake = make;

  const stage = make('div', { id: 'stage' });
  screen.parentNode.insertBefore(stage, screen);
  stage.appendChild(screen);
  // The picture says nothing to a screen reader; the screen's words do.
  screen.setAttribute('aria-hidden', 'true');

  const panel = make('div', { id: 'panel' });
  const bar = make('div', { id: 'bar' });
  const status = make('p', { id: 'status', role: 'status' });
  const keysButton = make('button', { type: 'button', id: 'show-keys', 'aria-pressed': 'false' }, 'Keys');
  const keptButton = make('button', { type: 'button', id: 'show-kept', 'aria-expanded': 'false',
                                      'aria-controls': 'kept' }, 'Kept files');
  const fullButton = make('button', { type: 'button', id: 'full-screen' }, 'Full screen');
  bar.append(status, keysButton, keptButton, fullButton);
  panel.append(bar);
  stage.after(panel);

  // --- The on-screen keys: shown on a touch screen, and on a computer when
  // asked.
  function showKeys(shown) {
    body.classList.toggle('keys-shown', shown);
    keysButton.setAttribute('aria-pressed', String(shown));
  }
  keysButton.addEventListener('click', () => showKeys(!body.classList.contains('keys-shown')));
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) showKeys(true);
  // A first touch shows them where the browser did not say it has a touch
  // screen.
  let touched = false;
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' || touched) return;
    touched = true;
    if (!body.classList.contains('keys-shown')) showKeys(true);
  }, true);

  keptButton.addEventListener('click', () => {
    const kept = document.getElementById('kept');
    kept.hidden = !kept.hidden;
    keptButton.setAttribute('aria-expanded', String(!kept.hidden));
  });

  // --- Full screen, as F11 is the browser's.
  fullButton.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch((e) => console.warn('vorlisk2: no full screen:', e));
  });
  document.addEventListener('fullscreenchange', () => {
    fullButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  });

  // --- What the page says of the program's end, in words.
  const AGAIN = ' Press a key, or tap or click the screen, to start it again.';
  const DOS_ERRORS = { 3: 'path not found', 4: 'too many open files', 5: 'access denied', 29: 'write fault',
                       101: 'disk write error' };
  function endWords(code, reason) {
    if (code === 0) return 'Vorlisk/2 has ended.' + AGAIN;
    if (code === 255) return 'Vorlisk/2 was ended with Ctrl-Break.' + AGAIN;
    let words = 'Runtime error ' + code;
    if (DOS_ERRORS[code]) words += ' (' + DOS_ERRORS[code] + ')';
    if (reason) words += ': ' + reason;
    return words + '. Vorlisk/2 has stopped.' + AGAIN;
  }
  window.addEventListener('vorlisk2:end', (e) => {
    status.textContent = endWords(e.detail.code, e.detail.reason);
    body.classList.add('ended');
  });
  window.addEventListener('vorlisk2:start', () => {
    status.textContent = '';
    body.classList.remove('ended');
  });

  // --- Leaving with answers typed and not yet saved.
  window.addEventListener('beforeunload', (e) => {
    const v = window.Module && Module.vorlisk;
    if (!v || !v.unsaved || v.ended) return;
    e.preventDefault();
    e.returnValue = '';
  });
})();
