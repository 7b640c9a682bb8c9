#pragma once
// The external-file annotation object: a file embedded (its bytes kept with the object) or
// linked (its path kept), drawn as the picture when the file is an image (decoded by the
// decoder helper, like every image file from outside) and as a framed name otherwise.
// Opening goes through a private copy, so the desktop's handler never edits the embedded
// bytes or the linked original behind the object's back.
//
// The private copy lives in a folder of its own under the system's temporary folder
// ("tesk-annotation-XXXXXX"), named "object" plus the file's extension; the folder is made on
// the first open and deleted with the object (or when the program ends without it).
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotation/draw_obj.h"

namespace tesk {

class CDrawFileObj : public CDrawObj {
 public:
  // Larger files are refused for embedding (link them instead).
  static constexpr uint64_t kMaxEmbedBytes = 64ull << 20;
  // The size, in image pixels, of an object that is not a picture.
  static constexpr int32_t kPlaceholderSize = 96;

  // Null with a message when the file cannot be read (or is too large to embed).
  static std::unique_ptr<CDrawFileObj> Embed(const RECT& position, const ANNOTATIONDEFAULTS& defaults,
                                             const std::filesystem::path& file, std::string* error);
  static std::unique_ptr<CDrawFileObj> Link(const RECT& position, const ANNOTATIONDEFAULTS& defaults,
                                            const std::filesystem::path& file, std::string* error);

  void Draw(QPainter& dc) const override;
  std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const override;

  // Right after insertion: the position takes the picture's size in pixels (or the placeholder
  // size), measured from its left and top edges. False when it already had that size.
  bool UpdateExtent();
  // Writes the private copy (again, so it shows the current content) and returns its path.
  std::optional<std::filesystem::path> PrivateCopy(std::string* error);

  bool linked() const { return m_linked; }
  const std::string& displayName() const { return m_name; }
  bool isImage() const { return !m_image.isNull(); }

 private:
  CDrawFileObj(const RECT& position, const ANNOTATIONDEFAULTS& defaults) : CDrawObj(position, defaults) {}
  // A linked file's picture (decoded by the decoder helper); false when the file is gone.
  bool Load(std::string* error);
  std::vector<uint8_t> m_bytes;  // embedded content
  std::filesystem::path m_path;  // linked file
  bool m_linked = false;
  std::string m_name;
  std::string m_extension;
  QImage m_image;
  std::unique_ptr<QTemporaryDir> m_copyDir;
};

}  // namespace tesk
