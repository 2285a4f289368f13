#include "host/headless/headless.h"
#include "tools/common/png_out.h"

namespace host {

bool WritePng(const std::string& path, const pc::FrameBuffer& frame) {
  return toolio::WritePng(path, frame.data(), pc::kFrameWidth, pc::kFrameHeight);
}

}  // namespace host
