#include "util/png_out.h"

#include <png.h>

#include <vector>

#include "util/file_io.h"

namespace util {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// The PNG file's bytes, in memory: nothing of it reaches the disk until
// it is whole.
bool Encode(const std::uint8_t* pixels, int width, int height, int channels, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &Append, &NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                                                          static_cast<std::size_t>(channels)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteRows(const std::string& path, const std::uint8_t* pixels, int width, int height, int channels,
               std::string* why) {
  std::string reason;
  std::vector<std::uint8_t> bytes;
  if (!Encode(pixels, width, height, channels, bytes)) {
    if (why) *why = "cannot encode the picture";
    return false;
  }
  if (ReplaceFile(path, bytes.data(), bytes.size(), reason)) return true;
  if (why) *why = reason;
  return false;
}

}  // namespace

bool WritePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* why) {
  return WriteRows(path, rgb, width, height, 3, why);
}

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height, std::string* why) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  return WritePngRgb(path, rgb.data(), width, height, why);
}

bool WritePngArgb(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
    rgba[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgba[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgba[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    rgba[4 * i + 3] = static_cast<std::uint8_t>(pixels[i] >> 24);
  }
  return WriteRows(path, rgba.data(), width, height, 4, nullptr);
}

}  // namespace util
