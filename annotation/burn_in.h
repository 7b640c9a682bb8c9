#pragma once
// Burning annotations into the image: the current picture is rendered at the image's own
// resolution, every annotation drawn over it one image pixel per bitmap pixel, and the
// result copied into the image's colour planes as one undo step.
// The engine's header before Qt's, whose "slots" keyword would break it.
#include "imaging/image_history.h"

#include <QImage>
#include <vector>

#include "annotation/draw_obj.h"

namespace tesk {

// The picture (B, G, R triples, top row first) with the objects drawn over it, head to tail.
QImage RenderAnnotations(const uint8_t* bgr, int width, int height, const std::vector<const CDrawObj*>& objects);

// 0 when the image could not take the picture; the caller then keeps its annotations. The
// graphics plane is rendered in the given overlay colours, as the view shows it.
int BurnAnnotations(CImageHistory& history, const std::vector<const CDrawObj*>& objects,
                    const OverlayPalette& colors = DefaultOverlayPalette());

}  // namespace tesk
