// 16-bit stereo PCM WAV files at the machine's rate, for the sound of a
// headless run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Writes frames (left, right, left, ...) as a 48 kHz 16-bit stereo WAV file;
// false when the file can't be written.
bool WriteWav(const std::string& path, const std::vector<std::int16_t>& frames);

// The samples of such a file; nothing when the file is missing, short, or
// holds sound of any other kind.
std::optional<std::vector<std::int16_t>> ReadWav(const std::string& path);

}  // namespace host
