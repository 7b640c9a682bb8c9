/* The frames of the scripted camera: pixel (x, row) of frame n in the driver's row order,
 * as blue, green, red. Plain C so that the test application can check what it receives. */
#ifndef TESK_TWAIN_SCRIPTED_FRAMES_H
#define TESK_TWAIN_SCRIPTED_FRAMES_H

#define TESK_SCRIPTED_WIDTH 161
#define TESK_SCRIPTED_HEIGHT 43
#define TESK_SCRIPTED_NAME "Scripted"

static inline void tesk_scripted_pixel(int n, int x, int row, unsigned char bgr[3]) {
  bgr[0] = (unsigned char)((x + 7 * n) & 255);
  bgr[1] = (unsigned char)((row * 3 + n) & 255);
  bgr[2] = (unsigned char)((x ^ (row * 5)) & 255);
}

#endif
