// The screen's words: the 25 rows the picture shows, as text laid over it,
// unseen but there for a screen reader, the browser's find and a copy. The
// rows are taken from the program a few times a second at most, however
// often the picture changes; the field being edited is announced with its
// prompt, politely.
'use strict';

(function () {
  const make = window.vorliskMake;
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const ROWS = 25, COLUMNS = 80, EVERY_MS = 250;

  const words = make('div', { id: 'words', role: 'region', 'aria-label': 'Screen', 'aria-live': 'off' });
  const rows = [];
  for (let i = 0; i < ROWS; ++i) {
    const row = make('div', { class: 'row' });
    rows.push(row);
    words.append(row);
  }
  const probe = make('span', { class: 'probe', 'aria-hidden': 'true' }, '0'.repeat(COLUMNS));
  const said = make('div', { id: 'said', class: 'unseen', 'aria-live': 'polite' });
  stage.append(words, probe, said);

  const counts = window.vorliskWords = { updates: 0, changes: 0 };

  // Over the picture, cell for cell.
  function place() {
    const w = screen.offsetWidth, h = screen.offsetHeight;
    if (!w || !h) return;
    const line = h / ROWS;
    words.style.left = screen.offsetLeft + 'px';
    words.style.top = screen.offsetTop + 'px';
    words.style.fontSize = probe.style.fontSize = line * 0.8 + 'px';
    words.style.lineHeight = line + 'px';
    const natural = probe.getBoundingClientRect().width || w;
    words.style.width = natural + 'px';
    words.style.transform = 'scaleX(' + w / natural + ')';
  }
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(place).observe(screen);
  window.addEventListener('resize', place);

  let timer = 0, last = -Infinity, field = null, choice = '';
  function update() {
    timer = 0;
    last = performance.now();
    const v = window.Module && Module.vorlisk;
    if (!v) return;
    counts.updates += 1;
    const lines = v.screenText().split('\n');
    for (let i = 0; i < ROWS; ++i) {
      const text = lines[i] || '';
      if (rows[i].textContent !== text) rows[i].textContent = text;
    }
    if (field) {
      said.textContent = announcement(field, lines[field.row - 1] || '');
      field = null;
    }
  }
  function soon() {
    if (timer) return;
    timer = setTimeout(update, Math.max(0, last + EVERY_MS - performance.now()));
  }
  window.addEventListener('vorlisk2:text', () => {
    counts.changes += 1;
    soon();
  });

  // "Alias: Ada Lind", from the prompt and the field's cells (the dots
  // fill the empty ones).
  function announcement(f, line) {
    let prompt = f.prompt.trim();
    if (!/[\p{L}\p{N}]/u.test(prompt)) prompt = 'Line ' + f.row + ':';
    const value = line.substr(f.column - 1, f.length).replace(/[.\s]+$/, '');
    return prompt + ' ' + (value || 'empty');
  }
  window.addEventListener('vorlisk2:field', (e) => {
    if (e.detail.length <= 0) return;
    field = e.detail;
    choice = '';
    soon();
  });
  // The menu item lit, once it changes.
  window.addEventListener('vorlisk2:choice', (e) => {
    const label = e.detail.replace(/\s+/g, ' ').trim();
    if (label === choice) return;
    choice = label;
    said.textContent = label;
  });
  window.addEventListener('vorlisk2:end', () => {
    said.textContent = '';
    choice = '';
  });
  place();
})();
