#include "shell/app/app_seams.h"

#include "imaging/planar_image.h"

namespace tesk {

bool FieldGroupStandIn::AppendImage(const CPlanarImage& image) {
  m_last = std::make_unique<CPlanarImage>(image);
  ++m_count;
  return true;
}

}  // namespace tesk
