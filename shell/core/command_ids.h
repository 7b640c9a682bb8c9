#pragma once
// Command and string ids that more than one part of the program handles or shows: each is
// named here once, so that a menu, its handler and its toolbar button cannot drift apart.
// Ids that one file alone uses stay beside their handler.
#include <cstdint>

namespace tesk {

// Image > Mirror: still images get an undo step, live video the camera's own mirroring.
inline constexpr uint32_t ID_MIRROR_HORIZONTAL = 32796;
inline constexpr uint32_t ID_MIRROR_VERTICAL = 32797;
inline constexpr uint32_t ID_MIRROR_DIAGONAL = 32798;

// The histogram pane's tone curve: its toolbar and the Options commands.
inline constexpr uint32_t ID_LUT_APPLY = 33033;
inline constexpr uint32_t ID_LUT_RESET = 33034;
inline constexpr uint32_t ID_LUT_DEFINE = 33035;

// The title of a live video window.
inline constexpr uint32_t IDS_VIDEO = 37063;

}  // namespace tesk
