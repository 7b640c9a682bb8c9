#pragma once
// The capability store of the data source: which capabilities it supports, their types,
// current, default and allowed values, and the image layout.
#include <cstdint>
#include <optional>
#include <vector>

#include "twain_source/cap_container.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain {

// Outcome of a capability or layout operation: a return code and, on failure, the condition.
struct Outcome {
  uint16_t rc = TWRC_SUCCESS;
  uint16_t cc = TWCC_SUCCESS;
  static Outcome Ok() { return {}; }
  static Outcome Fail(uint16_t cc) { return {TWRC_FAILURE, cc}; }
  static Outcome CheckStatus() { return {TWRC_CHECKSTATUS, TWCC_SUCCESS}; }
};

struct Frame {
  double left = 0, top = 0, right = 0, bottom = 0;
  int units = TWUN_INCHES;
};

struct ImageLayout {
  Frame frame;
  uint32_t documentNumber = 1, pageNumber = 1, frameNumber = 1;
};

class CSettings {
 public:
  CSettings();

  bool IsSupported(uint16_t cap) const;
  // The ids in the order the supported-capabilities array lists them.
  static const std::vector<uint16_t>& SupportedOrder();

  // Answers of MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT for a supported capability.
  Container Get(uint16_t cap) const;
  Container GetCurrent(uint16_t cap) const;
  Container GetDefault(uint16_t cap) const;
  // MSG_SET with an application's container (state checks are the caller's).
  Outcome Set(uint16_t cap, const Container& c);
  // MSG_RESET: back to the default; a capability without one stays as it is.
  void Reset(uint16_t cap);
  // Every supported capability reset in order, then the layout to its default.
  void ResetAll();

  // Image layout in the current units.
  ImageLayout Layout() const;
  ImageLayout DefaultLayout() const;
  // Stores the application's frame in the current units; a negative left or top becomes 0
  // and the outcome is TWRC_CHECKSTATUS.
  Outcome SetLayout(const ImageLayout& layout);
  void ResetLayout();

  void SetPhysicalSize(double widthPixels, double heightPixels);
  void SetDeviceOnline(bool online) { m_deviceOnline = online; }

  int units() const { return m_units; }
  int xferCount() const { return m_xferCount; }
  int xferMech() const { return m_xferMech; }
  int pixelType() const { return m_pixelType; }
  int bitDepth() const { return m_bitDepth; }
  double xResolutionDpi() const { return m_xres.currentValue; }
  double yResolutionDpi() const { return m_yres.currentValue; }

 private:
  struct Entry;
  static const Entry* Find(uint16_t cap);
  // The current value as a number in the current units, and the default when there is one.
  double CurrentValue(uint16_t cap) const;
  std::optional<double> DefaultValue(uint16_t cap) const;
  // Allowed values as an enumeration or range in the current units, when the capability
  // has them in that form.
  std::optional<Container> AllowedContainer(uint16_t cap) const;
  bool Allowed(uint16_t cap, double v) const;
  bool Store(uint16_t cap, double v);
  double ToCurrentUnitsPerInch(double dpi) const;
  double ConvertLayout(double v, int from, int to, bool horizontal) const;
  Frame ConvertFrame(const Frame& f, int to) const;

  int m_units = TWUN_INCHES;
  double m_physicalWidth = 1280, m_physicalHeight = 1024;  // pixels
  Container m_xres, m_yres;                                // dots per inch
  double m_nativeXres = 600, m_nativeYres = 600;           // dots per inch
  int m_pixelType = TWPT_RGB;
  int m_bitDepth = 8;
  ImageLayout m_layout;
  int m_xferCount = -1;
  int m_xferMech = TWSX_NATIVE;
  int m_compression = TWCP_NONE;
  bool m_deviceOnline = false;
};

// Units per inch: 1.0 inches, 2.54 centimetres, 6.0 picas, 72.0 points, 1440.0 twips.
double UnitFactor(int units);
// Cut to three decimals when what lies beyond them is below half a thousandth.
double CutToThreeDecimals(double v);

}  // namespace tesk::twain
