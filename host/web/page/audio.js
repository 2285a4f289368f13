// The sound's end of the page (page/page.js): plays the frames the machine
// rendered, and asks for more, a chunk at a time, while fewer than kLow are
// queued or asked for. A chunk comes as one Float32Array, its left channel
// then its right, and goes back to be filled again once played, so neither
// thread makes garbage as the tune plays.
'use strict';

const kChunk = 4096;  // 85 ms at 48 kHz
const kLow = 2 * kChunk;

class Vorlisk2Sound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;       // the next frame of queue[0]
    this.queued = 0;   // frames queued
    this.asked = 0;    // frames asked for and not come yet
    this.played = [];  // chunks to send back for filling
    this.frames = 0;   // frames played so far
    this.mark = -1;    // a frame whose playing time is asked for
    this.port.onmessage = (e) => {
      if (!(e.data instanceof Float32Array)) {
        this.mark = e.data.mark;
        return;
      }
      const frames = e.data.length / 2;
      this.queue.push(e.data);
      this.queued += frames;
      this.asked = Math.max(0, this.asked - frames);
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || left;
    let i = 0;
    while (i < left.length && this.queue.length > 0) {
      const chunk = this.queue[0], frames = chunk.length / 2;
      // Copied by hand: a view a call would leave garbage on this thread.
      const n = Math.min(left.length - i, frames - this.at);
      for (let k = 0; k < n; ++k) {
        left[i + k] = chunk[this.at + k];
        right[i + k] = chunk[frames + this.at + k];
      }
      if (this.mark >= this.frames && this.mark < this.frames + n) {
        this.port.postMessage({ marked: currentTime + (i + this.mark - this.frames) / sampleRate });
        this.mark = -1;
      }
      i += n;
      this.frames += n;
      this.at += n;
      this.queued -= n;
      if (this.at >= frames) {
        this.played.push(this.queue.shift());
        this.at = 0;
      }
    }
    if (i < left.length) {
      left.fill(0, i);
      right.fill(0, i);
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
