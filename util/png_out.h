// RGB PNG output.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// rgb: height rows of width pixels, three bytes each. The file is replaced
// whole or not at all (util::ReplaceFile); why, when given, says what failed.
bool WritePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height,
                 std::string* why = nullptr);
// pixels: 0x00RRGGBB, row by row.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              std::string* why = nullptr);
// 0xAARRGGBB pixels, with their alpha.
bool WritePngArgb(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace util
