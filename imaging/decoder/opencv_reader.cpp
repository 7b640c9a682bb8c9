// The module behind opencv_reader.h.
#include "imaging/decoder/opencv_reader.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

extern "C" __attribute__((visibility("default"))) int tesk_opencv_read(const char* path,
                                                                       int unchanged,
                                                                       TeskPictureDelivery deliver,
                                                                       void* context) {
  cv::Mat m;
  try {
    m = cv::imread(path, unchanged ? cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION
                                   : cv::IMREAD_ANYCOLOR | cv::IMREAD_IGNORE_ORIENTATION);
    if (!m.empty() && m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
  } catch (...) {
    // A C interface: neither the library's exceptions nor a failed allocation cross it.
    return TESK_READER_UNREADABLE;
  }
  if (m.empty() || m.depth() != CV_8U || m.channels() == 2 || !m.isContinuous())
    return TESK_READER_UNREADABLE;
  return deliver(context, m.cols, m.rows, m.channels(), m.ptr<uint8_t>(0), m.step[0]);
}

// The decoder calls it through this type: a mismatch fails here, not at run time.
[[maybe_unused]] static constexpr TeskOpenCvRead kSignatureCheck = &tesk_opencv_read;
