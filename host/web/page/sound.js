// The sound's end of the page (page/page.js): the frames the machine renders,
// a chunk at a time, played as buffers the audio context starts one after
// another at exact frames of its clock. The context plays them in its own
// code: no script runs on the audio thread, and the page's thread renders
// only when a chunk has ended, keeping kAhead frames ahead.
//
// A change (a new tune, a wake from a rest) is heard a moment after it
// happens, not after all that was rendered ahead: from a frame just ahead of
// the clock, what was scheduled gives way to frames rendered from then on,
// which fade in over its first kFade frames.
'use strict';

class Vorlisk2Chunks {
  // render(frames) gives the machine's next frames: a Float32Array of the
  // left channel, then the right, valid until the next call.
  constructor(ctx, render) {
    this.ctx = ctx;
    this.render = render;
    this.rate = ctx.sampleRate;
    // The device renders a burst at a time, up to its base latency ahead of
    // what the clock says: a change must start beyond two such bursts.
    this.lead = Math.max(Vorlisk2Chunks.kLead, Math.ceil(2 * (ctx.baseLatency || 0) * this.rate));
    this.ahead = Math.max(Vorlisk2Chunks.kAhead, this.lead + Vorlisk2Chunks.kChunk);
    this.chunks = [];   // scheduled and not ended, in order
    this.spare = [];    // the buffers of ended chunks, to be filled again
    this.next = 0;      // the frame of the context's clock the next chunk starts at
    this.rendered = 0;  // frames rendered so far
    this.fadeFrom = null;  // what a drop cut off: kFade frames, left then right
    this.mark = -1;     // a frame (of those rendered) whose playing time is asked for
    this.onMarked = null;
    this.closed = false;
  }

  // The first frame the context has not played yet.
  clock() { return Math.floor(this.ctx.currentTime * this.rate); }

  // Schedules chunks until kAhead frames (and a chunk past the lead) are
  // ahead of the clock. One that comes too late for its place (the page's
  // thread was held up) starts just ahead of the clock instead, after a gap.
  fill() {
    const now = this.clock();
    if (this.next < now + this.lead) this.next = now + this.lead;
    while (this.next < now + this.ahead) this.schedule();
  }

  schedule() {
    const kChunk = Vorlisk2Chunks.kChunk, kFade = Vorlisk2Chunks.kFade;
    const spare = this.spare.pop();
    const buffer = spare ? spare.buffer : this.ctx.createBuffer(2, kChunk, this.rate);
    const samples = spare ? spare.samples : new Float32Array(2 * kChunk);
    const first = this.rendered;
    samples.set(this.render(kChunk));
    this.rendered += kChunk;
    const from = this.fadeFrom;
    if (from !== null) {
      this.fadeFrom = null;
      for (let k = 0; k < kFade; ++k) {
        const w = k / kFade;
        samples[k] = samples[k] * w + from[k] * (1 - w);
        samples[kChunk + k] = samples[kChunk + k] * w + from[kFade + k] * (1 - w);
      }
    }
    buffer.copyToChannel(samples.subarray(0, kChunk), 0);
    buffer.copyToChannel(samples.subarray(kChunk), 1);
    const source = this.ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(this.ctx.destination);
    const chunk = { source, buffer, samples, at: this.next, frames: kChunk, cut: false };
    source.onended = () => this.ended(chunk);
    source.start(chunk.at / this.rate);
    this.chunks.push(chunk);
    if (this.mark >= first && this.mark < first + kChunk) {
      const at = (chunk.at + this.mark - first) / this.rate;
      this.mark = -1;
      if (this.onMarked) this.onMarked(at);
    }
    this.next += kChunk;
  }

  ended(chunk) {
    if (this.closed) return;
    const i = this.chunks.indexOf(chunk);
    if (i >= 0) this.chunks.splice(i, 1);
    this.spare.push({ buffer: chunk.buffer, samples: chunk.samples });
    this.fill();
  }

  // From just ahead of the clock on, only frames rendered from now on.
  drop() {
    const kFade = Vorlisk2Chunks.kFade;
    const cut = this.clock() + this.lead;
    const from = new Float32Array(2 * kFade);
    let any = false;
    for (const c of this.chunks) {
      if (c.at + c.frames <= cut) continue;
      // What the fresh frames fade in over.
      for (let k = 0; k < kFade; ++k) {
        const i = cut + k - c.at;
        if (i >= 0 && i < c.frames) {
          from[k] = c.samples[i];
          from[kFade + k] = c.samples[c.frames + i];
        }
      }
      // Stopped at the cut; one that starts after it never plays.
      c.cut = any = true;
      c.source.stop(Math.max(cut, c.at) / this.rate);
    }
    this.chunks = this.chunks.filter((c) => !c.cut);
    this.next = cut;
    // Out of silence the fresh frames start as they are.
    if (any) this.fadeFrom = from;
    this.fill();
  }

  // Nothing more is rendered, whatever the context still tells.
  close() { this.closed = true; }

  // Calls back with the context time at which the frame rendered next
  // plays (for the figures and the tests).
  markNext(callback) {
    this.onMarked = callback;
    this.mark = this.rendered;
  }
}

// Each chunk wakes the page's thread, and a wake costs Chromium about a
// third of what rendering 4096 frames does: they are long. What stays
// scheduled past the clock is never less than 85 ms, for a page held up
// meanwhile.
Vorlisk2Chunks.kChunk = 8192;           // 171 ms at 48 kHz
Vorlisk2Chunks.kAhead = 8192 + 4096;    // what is kept scheduled past the clock
Vorlisk2Chunks.kLead = 1024;            // how far ahead of the clock a change is heard, at least
Vorlisk2Chunks.kFade = 128;

if (typeof module !== 'undefined') module.exports = Vorlisk2Chunks;
