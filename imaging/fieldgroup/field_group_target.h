#pragma once
// What a producer of images (a capture, a TWAIN arrival) needs of the Field Group: the list
// window implements it over its store, tests over a store of their own.
namespace tesk {

class CPlanarImage;

class IFieldGroup {
 public:
  virtual ~IFieldGroup() = default;
  // Takes a copy of the image; false when the group is full (it reports that itself).
  virtual bool AppendImage(const CPlanarImage& image) = 0;
  virtual int ImageCount() const = 0;
};

}  // namespace tesk
