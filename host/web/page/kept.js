// The applications the browser keeps for the page, by file name, each to be
// downloaded again or removed; current after every save, and there before
// the program starts.
'use strict';

(function () {
  const make = window.vorliskMake;
  const kept = make('section', { id: 'kept', 'aria-label': 'Kept applications' });
  kept.hidden = true;
  const heading = make('h2', {}, 'Kept applications');
  const list = make('ul', { id: 'kept-list' });
  const note = make('p', { id: 'kept-note' });
  kept.append(heading, list, note);
  document.getElementById('panel').append(kept);

  function render() {
    const v = window.Module && Module.vorlisk;
    if (!v) return;
    const store = v.store;
    list.replaceChildren();
    if (store.refused) {
      note.textContent = 'This browser keeps no files for this page.';
      return;
    }
    const names = store.names();
    note.textContent = names.length ? '' : 'None yet: F5 on the last page of the form saves one.';
    for (const name of names) {
      const item = make('li');
      const download = make('button', { type: 'button', 'aria-label': 'Download ' + name }, 'Download');
      const remove = make('button', { type: 'button', 'aria-label': 'Remove ' + name }, 'Remove');
      download.addEventListener('click', () => store.download(name));
      remove.addEventListener('click', () => {
        if (window.confirm('Remove ' + name + ' from this browser?')) store.remove(name);
      });
      item.append(make('span', { class: 'name' }, name), download, remove);
      list.append(item);
    }
  }
  window.addEventListener('vorlisk2:files', render);
})();
