#include "host/headless/headless.h"
#include "util/png_out.h"

namespace host {

bool WritePng(const std::string& path, const pc::FrameBuffer& frame, std::string* why) {
  return util::WritePng(path, frame.data(), pc::kFrameWidth, pc::kFrameHeight, why);
}

}  // namespace host
