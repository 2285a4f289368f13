// The page's sound (page/sound.js) under node, against an audio context the
// test plays by hand: each frame the machine renders carries its own number
// (left n, right -n), so what the context plays shows which frames came out,
// in what order, and where a drop cut and faded.
//
//   node tests/web/sound_test.js PAGE_DIR
'use strict';

const assert = require('assert');
const path = require('path');

const Chunks = require(path.resolve(process.argv[2], 'sound.js'));
const kQuantum = 128, kRate = 48000;

// Buffers start and stop at whole frames, or the chain would click.
function frameOf(t) {
  const f = t * kRate;
  assert.ok(Math.abs(f - Math.round(f)) < 1e-6, 'a time between frames: ' + f);
  return Math.round(f);
}

// The context: it plays its sources a quantum at a time and tells the page
// of each that ended, `late` quanta after it did (the page's thread busy).
function setUp(late = 0, baseLatency = undefined) {
  const ctx = {
    sampleRate: kRate, currentTime: 0, destination: {}, sources: [], baseLatency,
    createBuffer: (channels, length) => ({
      data: [new Float32Array(length), new Float32Array(length)],
      copyToChannel(from, c) { this.data[c].set(from); },
    }),
    createBufferSource() {
      const s = { buffer: null, from: undefined, until: Infinity, told: false, connect() {} };
      s.start = (t) => { s.from = frameOf(t); };
      s.stop = (t) => { s.until = frameOf(t); };
      ctx.sources.push(s);
      return s;
    },
  };
  const t = { ctx, rendered: 0, played: [], marks: [], frame: 0, quantum: 0, news: [] };
  t.chunks = new Chunks(ctx, (frames) => {
    const out = new Float32Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
      out[i] = t.rendered + i + 1;
      out[frames + i] = -(t.rendered + i + 1);
    }
    t.rendered += frames;
    return out;
  });
  const end = (s) => Math.min(s.from + s.buffer.data[0].length, s.until);
  t.play = (quanta) => {
    for (let q = 0; q < quanta; ++q, ++t.quantum) {
      for (let i = 0; i < kQuantum; ++i, ++t.frame) {
        const on = ctx.sources.filter((s) => s.from !== undefined && t.frame >= s.from && t.frame < end(s));
        assert.ok(on.length <= 1, 'two chunks at frame ' + t.frame);
        const l = on.length ? on[0].buffer.data[0][t.frame - on[0].from] : 0;
        const r = on.length ? on[0].buffer.data[1][t.frame - on[0].from] : 0;
        assert.ok(r === -l || (l === 0 && r === 0), 'the channels stay paired');
        t.played.push(l);
      }
      ctx.currentTime = t.frame / kRate;
      for (const s of ctx.sources) {
        if (!s.told && s.from !== undefined && Math.max(end(s), s.from) <= t.frame) {
          s.told = true;
          t.news.push([t.quantum + late, s]);
        }
      }
      const due = t.news.filter((n) => n[0] <= t.quantum);
      t.news = t.news.filter((n) => n[0] > t.quantum);
      for (const n of due) n[1].onended();
    }
  };
  t.mark = () => t.chunks.markNext((at) => t.marks.push(at));
  return t;
}

// The frames heard from index on that are not silence.
const sounding = (t, from = 0) => t.played.slice(from).filter((v) => v !== 0);

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

test('EveryFrameIsPlayedOnceInOrderWhileThePageKeepsUp', () => {
  // (quanta the page takes to hear that a chunk ended: up to a chunk's
  // worth is made up by what is scheduled ahead)
  for (const late of [0, 1, 8, 24]) {
    const t = setUp(late);
    t.chunks.fill();
    t.play(600);
    const heard = sounding(t);
    assert.ok(heard.length > 500 * kQuantum, 'late ' + late + ': ' + heard.length + ' frames heard');
    heard.forEach((v, i) => assert.strictEqual(v, i + 1, 'late ' + late + ': frame ' + i));
    // No gap once it started.
    const first = t.played.indexOf(1);
    assert.strictEqual(first, Chunks.kLead, 'it starts just ahead of the clock');
    assert.ok(t.played.slice(first).every((v) => v !== 0), 'late ' + late + ': a gap');
  }
});

test('APageHeldUpLongerLosesNoFramesOnlyTime', () => {
  const t = setUp(50);
  t.chunks.fill();
  t.play(600);
  sounding(t).forEach((v, i) => assert.strictEqual(v, i + 1, 'frame ' + i));
});

test('ADropPlaysTheFramesRenderedSinceJustAheadOfTheClockFadingInOverTheOld', () => {
  // (quanta played before the drop)
  for (const before of [3, 20, 45]) {
    const t = setUp();
    t.chunks.fill();
    t.play(before);
    const cut = t.frame + Chunks.kLead, fresh = t.rendered + 1;
    t.chunks.drop();
    t.play(60);
    // Up to the cut, the old frames as they were.
    const upTo = sounding({ played: t.played.slice(0, cut) });
    upTo.forEach((v, i) => assert.strictEqual(v, i + 1, 'before ' + before + ': old frame ' + i));
    const last = upTo.length;
    // The fade: fresh frames in, the old ones that would have followed out.
    for (let k = 0; k < Chunks.kFade; ++k) {
      const w = k / Chunks.kFade, want = (fresh + k) * w + (last + 1 + k) * (1 - w);
      assert.ok(Math.abs(t.played[cut + k] - want) < 1e-3, 'before ' + before + ': frame ' + k + ' of the fade is ' +
                t.played[cut + k] + ', not ' + want);
    }
    // Then the fresh frames in order, with no gap.
    for (let k = Chunks.kFade; k < 20 * kQuantum; ++k)
      assert.strictEqual(t.played[cut + k], fresh + k, 'before ' + before + ': fresh frame ' + k);
  }
});

test('TwoDropsInARowStillPlayEachFreshFrameOnce', () => {
  const t = setUp();
  t.chunks.fill();
  t.play(10);
  t.chunks.drop();
  t.play(2);
  const cut = t.frame + Chunks.kLead, fresh = t.rendered + 1;
  t.chunks.drop();
  t.play(40);
  for (let k = Chunks.kFade; k < 20 * kQuantum; ++k) assert.strictEqual(t.played[cut + k], fresh + k, 'frame ' + k);
});

test('OutOfSilenceADropStartsTheFreshFramesAsTheyAre', () => {
  const t = setUp();
  t.chunks.drop();  // nothing scheduled yet
  t.play(20);
  const heard = sounding(t);
  heard.slice(0, 2 * Chunks.kFade).forEach((v, i) => assert.strictEqual(v, i + 1, 'frame ' + i));
  assert.strictEqual(t.played.indexOf(1), Chunks.kLead);
});

test('ADeviceThatRendersInLongerBurstsGetsALongerLead', () => {
  // (the context's base latency: the frames it renders ahead in one go)
  for (const [latency, lead] of [[undefined, 1024], [0.01, 1024], [0.05, 4800], [0.1, 9600], [0.2, 19200]]) {
    const t = setUp(0, latency);
    t.chunks.fill();
    t.play(3);
    const cut = t.frame + lead, fresh = t.rendered + 1;
    t.chunks.drop();
    t.play(200);
    assert.strictEqual(t.played.indexOf(1), lead, 'latency ' + latency + ': the first start');
    assert.strictEqual(t.played[cut + Chunks.kFade], fresh + Chunks.kFade, 'latency ' + latency + ': the cut');
    assert.ok(t.played[cut - 1] < fresh, 'latency ' + latency + ': the old frames up to the cut');
  }
});

test('AMarkedFrameIsReportedAtTheTimeItPlays', () => {
  for (const dropFirst of [false, true]) {
    const t = setUp();
    t.chunks.fill();
    t.play(7);
    if (dropFirst) t.chunks.drop();
    const frame = t.rendered + 1;
    t.mark();
    t.play(200);
    assert.strictEqual(t.marks.length, 1, 'one answer');
    const index = t.played.indexOf(frame);
    assert.ok(index > 0);
    assert.ok(Math.abs(t.marks[0] * kRate - index) < 1e-6, 'dropFirst ' + dropFirst + ': at ' + t.marks[0] * kRate +
              ', played at ' + index);
  }
});

test('OnceClosedNothingMoreIsRendered', () => {
  const t = setUp();
  t.chunks.fill();
  t.play(10);
  const rendered = t.rendered;
  t.chunks.close();
  t.play(400);  // (a context that still tells of chunks ending)
  assert.strictEqual(t.rendered, rendered);
});

test('TheBuffersOfEndedChunksAreFilledAgain', () => {
  const t = setUp();
  t.chunks.fill();
  t.play(2000);  // 5 s
  const buffers = new Set(t.ctx.sources.map((s) => s.buffer));
  assert.ok(buffers.size <= 4, buffers.size + ' buffers for 5 s');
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
