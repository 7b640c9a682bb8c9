#pragma once
// What a producer of images (a capture, a TWAIN arrival) needs of the Field Group: the list
// window implements it over its store, tests over a store of their own.
#include <string>

namespace tesk {

class CPlanarImage;

class IFieldGroup {
 public:
  virtual ~IFieldGroup() = default;
  // Takes a copy of the image; false when the group is full (it reports that itself, in a
  // box the user answers before anything else goes on).
  virtual bool AppendImage(const CPlanarImage& image) = 0;
  // The same for a producer that must not wait on the user (a running time lapse): a full
  // group says nothing and leaves the text that tells why in *fullMessage.
  virtual bool AppendImageQuietly(const CPlanarImage& image, std::string* fullMessage) = 0;
  virtual int ImageCount() const = 0;
};

}  // namespace tesk
