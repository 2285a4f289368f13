// The sound's worklet (page/audio.js) under node, with the page played by
// the test: each frame the page renders carries its own number (left n,
// right -n), so what the worklet plays shows which frames came out, in what
// order, and where a drop cut and faded.
//
//   node tests/web/worklet_test.js PAGE_DIR
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const source = fs.readFileSync(path.join(process.argv[2], 'audio.js'), 'utf8');
const kQuantum = 128;

// One worklet and the page beside it; answer(n) answers the n oldest
// requests, with frames numbered on from what was rendered before.
function setUp() {
  const toPage = [];
  let Processor = null;
  const scope = {
    sampleRate: 48000, currentTime: 0, Float32Array, Math,
    AudioWorkletProcessor: class { constructor() { this.port = { postMessage: (m) => toPage.push(m) }; } },
    registerProcessor: (name, c) => { Processor = c; },
  };
  vm.createContext(scope);
  vm.runInContext(source, scope);
  const w = new Processor();
  const t = { w, rendered: 0, played: [], marks: [], pending: [] };
  const send = (data) => w.port.onmessage({ data });
  t.take = () => {
    for (const m of toPage.splice(0)) {
      if (m instanceof Float32Array) t.pending.push(m);
      else t.marks.push(m.marked);
    }
  };
  t.answer = (n = Infinity) => {
    t.take();
    while (n-- > 0 && t.pending.length) {
      const chunk = t.pending.shift(), frames = chunk.length / 2;
      for (let i = 0; i < frames; ++i) {
        chunk[i] = t.rendered + i;
        chunk[frames + i] = -(t.rendered + i);
      }
      t.rendered += frames;
      send(chunk);
    }
  };
  t.play = (quanta) => {
    for (let q = 0; q < quanta; ++q) {
      const left = new Float32Array(kQuantum), right = new Float32Array(kQuantum);
      w.process([], [[left, right]]);
      for (let i = 0; i < kQuantum; ++i) {
        assert.strictEqual(right[i], left[i] === 0 ? right[i] : -left[i], 'the channels stay paired');
        t.played.push(left[i]);
      }
      scope.currentTime += kQuantum / 48000;
      t.take();
    }
  };
  t.drop = () => send({ drop: t.rendered });
  t.mark = () => send({ mark: t.rendered });
  return t;
}

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

test('EveryFrameIsPlayedOnceInOrderWhateverThePageTakes', () => {
  // (quanta between the page's answers)
  for (const every of [1, 4, 16, 40]) {
    const t = setUp();
    t.play(1);
    for (let q = 0; q < 400; q += every) {
      t.answer();
      t.play(every);
    }
    const heard = t.played.filter((v, i) => i > 0 || v !== 0);
    const first = heard.findIndex((v) => v !== 0);
    const run = heard.slice(first - (heard[first] === 1 ? 1 : 0));
    for (let i = 0; i < run.length && run[i] !== 0; ++i) assert.strictEqual(run[i], i, 'every ' + every + ': frame ' + i);
  }
});

test('ADropPlaysTheOldFramesUntilTheNewComeThenFadesThemOut', () => {
  // (quanta played between the drop and the page's answer: at least the one
  // in which the worklet asks)
  for (const late of [1, 2, 6]) {
    const t = setUp();
    t.play(1);
    t.answer();
    t.play(20);
    t.answer();
    t.play(3);
    const before = t.played.length, next = t.played[before - 1] + 1, cut = t.rendered;
    t.drop();
    t.play(late);
    // Until the new frames come, the old ones go on where they were.
    t.played.slice(before).forEach((v, i) => assert.strictEqual(v, next + i, 'late ' + late + ': old frame ' + i));
    t.answer();
    const at = t.played.length;
    t.play(4);
    const old = next + late * kQuantum;
    for (let k = 0; k < 128; ++k) {
      const w = k / 128, want = (cut + k) * w + (old + k) * (1 - w);
      assert.ok(Math.abs(t.played[at + k] - want) < 0.5, 'late ' + late + ': frame ' + k + ' of the fade is ' +
                t.played[at + k] + ', not ' + want);
    }
    // Then only the frames rendered since the drop, in order.
    for (let k = 128; k < 4 * kQuantum; ++k) assert.strictEqual(t.played[at + k], cut + k, 'late ' + late + ': ' + k);
  }
});

test('TwoDropsBeforeTheNewFramesComeStillPlayEachFrameOnce', () => {
  const t = setUp();
  t.play(1);
  t.answer();
  t.play(10);
  t.drop();
  t.play(2);
  t.drop();
  t.play(2);
  const cut = t.rendered;
  t.answer();
  const at = t.played.length;
  t.play(3);
  for (let k = 128; k < 3 * kQuantum; ++k) assert.strictEqual(t.played[at + k], cut + k);
});

test('AMarkedFrameIsReportedAtTheTimeItPlays', () => {
  for (const dropFirst of [false, true]) {
    const t = setUp();
    t.play(1);
    t.answer();
    t.play(7);
    t.answer();
    if (dropFirst) t.drop();
    const frame = t.rendered;
    t.mark();
    t.answer();
    t.play(200);
    t.answer();
    t.play(100);
    assert.strictEqual(t.marks.length, 1, 'one answer');
    const index = t.played.indexOf(frame);
    assert.ok(index > 0);
    assert.ok(Math.abs(t.marks[0] * 48000 - index) < 1e-6, 'dropFirst ' + dropFirst + ': at ' + t.marks[0] * 48000 +
              ', played at ' + index);
  }
});

let failed = 0;
for (const [name, fn] of tests) {
  try {
    fn();
    console.log('ok   ' + name);
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + '\n' + (e.stack || e));
  }
}
process.exit(failed ? 1 : 0);
