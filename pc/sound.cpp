#include "pc/sound.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

// Placeholder until the FM chip and speaker are emulated.
struct Sound::Impl {};

Sound::Sound() : impl_(std::make_unique<Impl>()) {}
Sound::~Sound() = default;
std::uint8_t Sound::In(std::uint16_t) { return 0xFF; }
void Sound::Out(std::uint16_t, std::uint8_t) {}
bool Sound::SpeakerOn() const { return false; }
double Sound::SpeakerHz() const { return 0; }
void Sound::Render(std::int16_t* frames, std::size_t count) { std::fill_n(frames, 2 * count, 0); }
void Sound::SetTimerHandler(double, std::function<void()>) {}
Copl& Sound::Chip() { throw std::logic_error("no FM chip yet"); }

}  // namespace pc
