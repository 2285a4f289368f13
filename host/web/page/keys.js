// The on-screen keys, for a phone or a tablet: the PC keys the program
// needs, each handed to it as a keydown of that key would be, and a button
// that raises the device's own keyboard. What that keyboard types arrives as
// text input (beforeinput, input and composition events; its keydowns say
// nothing), and goes to the program character by character, as typed keys.
'use strict';

(function () {
  const make = window.vorliskMake;
  const panel = document.getElementById('panel');
  const ALT = 4, CTRL = 2;
  // name, KeyboardEvent.code, KeyboardEvent.key, modifiers
  const KEYS = [
    ['Esc', 'Escape', 'Escape', 0], ['F1', 'F1', 'F1', 0], ['F5', 'F5', 'F5', 0], ['Tab', 'Tab', 'Tab', 0],
    ['Alt-H', 'KeyH', 'h', ALT], ['Ctrl-Y', 'KeyY', 'y', CTRL],
    ['Home', 'Home', 'Home', 0], ['Up', 'ArrowUp', 'ArrowUp', 0], ['PgUp', 'PageUp', 'PageUp', 0],
    ['Ins', 'Insert', 'Insert', 0], ['Del', 'Delete', 'Delete', 0], ['Backspace', 'Backspace', 'Backspace', 0],
    ['Left', 'ArrowLeft', 'ArrowLeft', 0], ['Down', 'ArrowDown', 'ArrowDown', 0],
    ['Right', 'ArrowRight', 'ArrowRight', 0], ['End', 'End', 'End', 0], ['PgDn', 'PageDown', 'PageDown', 0],
    ['Enter', 'Enter', 'Enter', 0],
  ];
  const keys = make('div', { id: 'keys', role: 'group', 'aria-label': 'PC keys' });
  function send(code, name, mods) {
    const v = window.Module && Module.vorlisk;
    if (!v) return;
    // A tap on a key starts a program that waits to start, as a key does.
    if (!v.started) v.begin();
    else v.key(code, name, mods);
  }
  function button(label, onPress, id) {
    const b = make('button', { type: 'button' }, label);
    if (id) b.id = id;
    // The focus stays where it was (in the typing box, with the device's
    // keyboard up); the click still comes.
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('click', onPress);
    keys.append(b);
    return b;
  }
  KEYS.forEach((k) => button(k[0], () => send(k[1], k[2], k[3])));

  // The box the device's keyboard types into: it keeps no text of its own.
  const typing = make('textarea', { id: 'typing', 'aria-label': 'Typing', autocapitalize: 'off',
                                     autocomplete: 'off', autocorrect: 'off', spellcheck: 'false', rows: '1' });
  button('Keyboard', () => {
    typing.focus();
    const v = window.Module && Module.vorlisk;
    if (v && !v.started) v.begin();
  }, 'raise-keyboard');
  panel.append(keys, typing);

  function typeText(text) {
    for (const ch of text) {
      if (ch === '\n' || ch === '\r') send('Enter', 'Enter', 0);
      else send('', ch, 0);
    }
  }
  function clear() {
    if (typing.value !== '') typing.value = '';
  }
  let composing = false;
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionend', (e) => {
    composing = false;
    typeText(e.data || '');
    // Emptied now, so that an input event after the composition (as some
    // browsers send) types nothing twice.
    clear();
  });
  typing.addEventListener('beforeinput', (e) => {
    if (composing || e.isComposing || e.inputType === 'insertCompositionText') return;
    switch (e.inputType) {
      case 'insertText':
      case 'insertReplacementText':
      case 'insertFromPaste':
        typeText(e.data !== null && e.data !== undefined ? e.data
                 : (e.dataTransfer ? e.dataTransfer.getData('text/plain') : ''));
        break;
      case 'insertLineBreak':
      case 'insertParagraph':
        send('Enter', 'Enter', 0);
        break;
      case 'deleteContentBackward':
      case 'deleteWordBackward':
        send('Backspace', 'Backspace', 0);
        break;
      case 'deleteContentForward':
        send('Delete', 'Delete', 0);
        break;
      default:
        break;
    }
    e.preventDefault();
  });
  // Whatever got past (a browser without beforeinput) is typed and cleared.
  typing.addEventListener('input', () => {
    if (composing) return;
    typeText(typing.value);
    clear();
  });
})();
