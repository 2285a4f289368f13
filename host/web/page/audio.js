// The sound's end of the page (page/page.js): plays the stereo frames the
// machine rendered, and asks for more while fewer than kLow are queued or
// asked for, a chunk at a time. Frames come as interleaved Float32Arrays.
'use strict';

const kChunk = 1024;  // 21 ms at 48 kHz
const kLow = 3 * kChunk;

class Vorlisk2Sound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;       // the next frame of queue[0]
    this.queued = 0;   // frames queued
    this.asked = 0;    // frames asked for and not come yet
    this.port.onmessage = (e) => {
      const frames = e.data.length / 2;
      this.queue.push(e.data);
      this.queued += frames;
      this.asked = Math.max(0, this.asked - frames);
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    let i = 0;
    while (i < left.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      while (i < left.length && this.at < chunk.length) {
        left[i] = chunk[this.at];
        right[i] = chunk[this.at + 1];
        this.at += 2;
        ++i;
        --this.queued;
      }
      if (this.at >= chunk.length) {
        this.queue.shift();
        this.at = 0;
      }
    }
    for (; i < left.length; ++i) left[i] = right[i] = 0;
    while (this.queued + this.asked < kLow) {
      this.port.postMessage(kChunk);
      this.asked += kChunk;
    }
    return true;
  }
}

registerProcessor('vorlisk2-sound', Vorlisk2Sound);
