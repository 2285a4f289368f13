// The sound's end of the page (page/page.js): plays the frames the machine
// rendered, and asks for more, a chunk at a time, while fewer than kLow are
// queued or asked for. A chunk comes as one Float32Array, its left channel
// then its right, and goes back to be filled again once played, so neither
// thread makes garbage as the tune plays.
//
// Long chunks wake the page seldom; what they would delay, a tune's change,
// the page marks with a drop: what is queued then is heard only until the
// first chunk rendered since comes, and fades out under its first frames.
'use strict';

const kChunk = 4096;  // 85 ms at 48 kHz
const kLow = 2 * kChunk;
const kFade = 128;

class Vorlisk2Sound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;       // the next frame of queue[0]
    this.queued = 0;   // frames queued
    this.asked = 0;    // frames asked for and not come yet
    this.played = [];  // chunks to send back for filling
    this.stale = [];   // since a drop, what was queued, until new frames come
    this.staleAt = 0;  // the next frame of stale[0]
    this.fade = null;  // the stale chunk fading out, from fadeAt
    this.fadeAt = 0;
    this.fadeDone = 0;
    this.fadeLength = 0;
    this.frames = 0;   // frames of the page's played (or dropped) so far
    this.mark = -1;    // a frame whose playing time is asked for
    this.port.onmessage = (e) => {
      const d = e.data;
      if (d instanceof Float32Array) this.take(d);
      else if (d.drop !== undefined) this.drop(d.drop);
      else this.mark = d.mark;
    };
  }

  take(chunk) {
    const frames = chunk.length / 2;
    this.queue.push(chunk);
    this.queued += frames;
    this.asked = Math.max(0, this.asked - frames);
    if (this.stale.length > 0) {
      this.fade = this.stale[0];
      this.fadeAt = this.staleAt;
      this.fadeDone = 0;
      this.fadeLength = Math.min(kFade, this.fade.length / 2 - this.staleAt);
      for (let i = 1; i < this.stale.length; ++i) this.played.push(this.stale[i]);
      this.stale.length = 0;
    }
  }

  // rendered: how many frames the page had rendered at the drop.
  drop(rendered) {
    if (this.stale.length === 0) this.staleAt = this.at;
    for (let i = 0; i < this.queue.length; ++i) this.stale.push(this.queue[i]);
    this.queue.length = 0;
    this.at = 0;
    this.queued = 0;
    this.frames = rendered;
  }

  // Copies up to end - i frames of list (from at of its first chunk) to the
  // output; returns how many.
  copy(list, at, left, right, i) {
    const chunk = list[0], frames = chunk.length / 2;
    // Copied by hand: a view a call would leave garbage on this thread.
    const n = Math.min(left.length - i, frames - at);
    for (let k = 0; k < n; ++k) {
      left[i + k] = chunk[at + k];
      right[i + k] = chunk[frames + at + k];
    }
    if (at + n >= frames) this.played.push(list.shift());
    return n;
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || left;
    let i = 0;
    while (i < left.length && this.stale.length > 0) {
      const frames = this.stale[0].length / 2, n = this.copy(this.stale, this.staleAt, left, right, i);
      i += n;
      this.staleAt += n;
      if (this.staleAt >= frames) this.staleAt = 0;
    }
    while (i < left.length && this.queue.length > 0) {
      const frames = this.queue[0].length / 2, n = this.copy(this.queue, this.at, left, right, i);
      if (this.mark >= this.frames && this.mark < this.frames + n) {
        this.port.postMessage({ marked: currentTime + (i + this.mark - this.frames) / sampleRate });
        this.mark = -1;
      }
      i += n;
      this.frames += n;
      this.at += n;
      this.queued -= n;
      if (this.at >= frames) this.at = 0;
    }
    if (i < left.length) {
      left.fill(0, i);
      right.fill(0, i);
    }
    if (this.fade !== null) {
      const f = this.fade, frames = f.length / 2;
      const n = Math.min(left.length, this.fadeLength - this.fadeDone);
      for (let k = 0; k < n; ++k) {
        const w = (this.fadeDone + k) / this.fadeLength, at = this.fadeAt + this.fadeDone + k;
        left[k] = left[k] * w + f[at] * (1 - w);
        if (right !== left) right[k] = right[k] * w + f[frames + at] * (1 - w);
      }
      this.fadeDone += n;
      if (this.fadeDone >= this.fadeLength) {
        this.played.push(f);
        this.fade = null;
      }
    }
    while (this.queued + this.asked < kLow) {
      const chunk = this.played.pop();
      if (chunk) this.port.postMessage(chunk, [chunk.buffer]);
      else this.port.postMessage(new Float32Array(2 * kChunk), []);
      this.asked += kChunk;
    }
    return true;
  }
}

registerProcessor('vorlisk2-sound', Vorlisk2Sound);
