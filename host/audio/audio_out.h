// The audio device both real hosts play the machine's sound through.
#pragma once

#include <memory>

namespace pc {
class Sound;
}

namespace host::audio {

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default playback device and starts pulling from sound (which
  // then answers as a SoundBlaster). False, and nothing changed, when no
  // device can be opened.
  bool Open(pc::Sound& sound);
  void Close();
  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::audio
