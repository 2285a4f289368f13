// The audio device both real hosts play the machine's sound through.
#pragma once

#include <memory>

namespace pc {
class Sound;
}

namespace host::audio {

// While the machine's sound is at rest (pc::Sound::AtRest) the device is
// let go, so silence costs no wake-up; whatever may sound takes it again.
class AudioOut {
 public:
  // Drivers that play nothing to anyone (dummy, disk) count as no device,
  // unless a test takes them for one.
  explicit AudioOut(bool takeSilentDrivers = false);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default playback device and starts pulling from sound (which
  // then answers as a SoundBlaster). False, and nothing changed, when no
  // device can be opened. The system thread's, as are Close and IsOpen.
  bool Open(pc::Sound& sound);
  void Close();
  bool IsOpen() const;
  // Whether the device is held and pulling now: false while the sound
  // rests (and after a device that would not open again). Any thread.
  bool Pulling() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::audio
