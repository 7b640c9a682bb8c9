#pragma once
// Decoding of the common formats through the image-file library, with the engine's rules
// for sizes and pixel layout; where that library cannot read a file, through the image
// codecs of the vision library (a module loaded only then). This runs inside the decoder
// helper process; the program itself reaches it only through imaging/decoder_process.h.
#include <FreeImage.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesk {

// The library is set up once per process and stays for its life.
void EnsureFreeImage();

struct DibDeleter {
  void operator()(FIBITMAP* d) const {
    if (d) FreeImage_Unload(d);
  }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

// Smallest side of a common file after rounding down to multiples of 8.
inline constexpr int kMinCommonSide = 64;

// A decoded picture: rows top first, grey bytes or B, G, R triples.
struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<uint8_t> pixels;
  // The calibration the file carries (micrometres per pixel); 0 when it carries none.
  double pixelSizeX = 0;
  double pixelSizeY = 0;
  // The file ended before the picture did: the rows past its end are what the reader
  // filled in, not the picture's.
  bool truncated = false;
};

// True for a shape the decoder may hand back: sides multiples of 8, at least
// kMinCommonSide, within the engine's caps, 1 or 3 channels.
bool IsDecodedShape(int64_t width, int64_t height, int64_t channels);

// What a picture is decoded for. Engine: an image of the engine (sides rounded down to
// multiples of 8, grey or B, G, R). Picture: a picture drawn as it is (any size within the
// caps; grey, B, G, R or B, G, R, A).
enum class DecodeMode : int32_t { Engine = 0, Picture = 1 };

// True for a shape the Picture mode may hand back.
bool IsPictureShape(int64_t width, int64_t height, int64_t channels);
bool IsShapeFor(DecodeMode mode, int64_t width, int64_t height, int64_t channels);

// The bytes the program keeps for a picture of this shape: for the engine, its colour planes
// with its label and graphics planes and the 24-bit picture of it that the screen shows
// (what an open image holds before its first edit); or a picture of four bytes a pixel.
uint64_t KeptBytes(DecodeMode mode, int64_t width, int64_t height, int64_t channels);

// Where decoded rows go: the decoder helper places them straight into its output, so a
// picture is copied no more often there than in the program itself.
class DecodedSink {
 public:
  virtual ~DecodedSink() = default;
  // The shape a header claims (channels 1 or 3 as far as the header tells), before any
  // pixel is decoded, also when it passes the engine's caps; not called when the format has
  // no header to read first. False refuses the picture.
  virtual bool Claim(int64_t /*width*/, int64_t /*height*/, int32_t /*channels*/) { return true; }
  // Called once with the shape before any row; false refuses the picture.
  virtual bool Begin(int32_t width, int32_t height, int32_t channels) = 0;
  // The place of row y (top first) of width * channels bytes.
  virtual uint8_t* Row(int32_t y) = 0;
  // After Begin: the pixel size (micrometres) the file states, when it states one.
  virtual void PixelSize(double x, double y) = 0;
  // The file needs the second reader: called once its module (named) has loaded, with the
  // processor time that took (not the file's), or has failed to (the picture is then
  // refused).
  virtual void SecondReader(const char* /*module*/, bool /*loaded*/, double /*loadCpuSeconds*/) {}
  // After the rows: the file ends before the picture does, and the reader filled the rest.
  virtual void Truncated() {}
  // Instead of a picture: the file cannot be read because it ends early.
  virtual void EndsEarly() {}
  // Instead of a picture: a reader ran out of memory, or was refused it, on the way.
  virtual void OutOfMemory() {}
};

struct DecodeOptions {
  DecodeMode mode = DecodeMode::Engine;
  // The name whose extension tells the format when the content does not; empty: the path.
  std::string name;
};

// Reads the file in this process. False when the format is unknown or unreadable by both
// decoders (by the first, when the second's module is missing), the header claims a
// picture over the caps, the picture is too small, or the sink refused it.
bool DecodeCommonFile(const std::string& path, DecodedSink* sink, const DecodeOptions& options = {});
bool DecodeCommonFile(const std::string& path, DecodedImage* out, const DecodeOptions& options = {});

}  // namespace tesk
