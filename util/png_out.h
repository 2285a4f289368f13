// RGB PNG output.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// rgb: height rows of width pixels, three bytes each.
bool WritePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height);
// pixels: 0x00RRGGBB, row by row.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height);
// 0xAARRGGBB pixels, with their alpha.
bool WritePngArgb(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace util
