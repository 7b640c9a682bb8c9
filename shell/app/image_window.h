#pragma once
// An image window in the workspace is the frame of an image document and its view.
#include "shell/document/child_frame.h"

namespace tesk {
using CImageWindow = CChildFrame;
}  // namespace tesk
