/*
 * Answers capability requests from the source's own state. Find's table says which capabilities
 * exist, their item type and whether Set may change them. CurrentValue, DefaultValue and
 * AllowedContainer give values in the current units, and Get, GetCurrent and GetDefault wrap them
 * into containers. Set checks a request against the table and the allowed values, writes it
 * through Store and reads it back. Resolutions are held in dots per inch and the physical size in
 * pixels; both are converted to the current units on every read, as is the layout frame.
 */
#include "twain_source/ds_settings.h"

#include <algorithm>
#include <cmath>

namespace tesk::twain {

// One capability: the TWAIN item type its containers must carry and whether Set may change it.
struct CSettings::Entry {
  uint16_t cap;
  uint16_t type;
  bool settable;
};

namespace {

// Resolutions the source offers, in dots per inch.
constexpr double kResMin = 100, kResMax = 600, kResStep = 100, kResDefault = 100;


// Compares two values after converting each to TW_FIX32, so values that map to the same
// fixed-point number count as equal.
bool SameValue(double a, double b) {
  const TW_FIX32 fa = ToFix32(a), fb = ToFix32(b);
  return fa.Whole == fb.Whole && fa.Frac == fb.Frac;
}

}  // namespace

// Units per inch for a TWAIN unit; inches, pixels and any unknown unit give 1, so callers handle
// pixels themselves. For example 300 dpi in centimetres is 300 / 2.54 = 118.11.
double UnitFactor(int units) {
  switch (units) {
    case TWUN_CENTIMETERS:
      return 2.54;
    case TWUN_PICAS:
      return 6.0;
    case TWUN_POINTS:
      return 72.0;
    case TWUN_TWIPS:
      return 1440.0;
    default:
      return 1.0;
  }
}

// Cuts to three decimals only when that moves the value by less than 0.0005: 39.3700787 becomes
// 39.37, while 39.3709 is returned unchanged rather than rounded.
double CutToThreeDecimals(double v) {
  const double cut = std::trunc(v * 1000.0) / 1000.0;
  return std::fabs(v - cut) < 0.0005 ? cut : v;
}

// The list CAP_SUPPORTEDCAPS reports, itself included; ResetAll walks the same list. It names the
// same eighteen capabilities as Find's table.
const std::vector<uint16_t>& CSettings::SupportedOrder() {
  static const std::vector<uint16_t> order = {
      CAP_XFERCOUNT,      ICAP_YNATIVERESOLUTION, ICAP_XNATIVERESOLUTION, ICAP_YRESOLUTION,
      ICAP_XRESOLUTION,   ICAP_BITORDER,          ICAP_PIXELFLAVOR,       ICAP_PHYSICALWIDTH,
      ICAP_PHYSICALHEIGHT, CAP_UICONTROLLABLE,    CAP_SUPPORTEDCAPS,      CAP_DEVICEONLINE,
      ICAP_BITDEPTH,      ICAP_PLANARCHUNKY,      ICAP_XFERMECH,          ICAP_PIXELTYPE,
      ICAP_COMPRESSION,   ICAP_UNITS};
  return order;
}

// Linear search; null for any capability not listed, which IsSupported reports and Set turns into
// TWCC_BADCAP. GetCurrent and GetDefault use the entry unchecked, so they expect a listed
// capability.
const CSettings::Entry* CSettings::Find(uint16_t cap) {
  static const Entry table[] = {
      {CAP_XFERCOUNT, TWTY_INT16, true},
      {ICAP_COMPRESSION, TWTY_UINT16, true},
      {ICAP_PIXELTYPE, TWTY_UINT16, true},
      {ICAP_UNITS, TWTY_UINT16, true},
      {ICAP_XFERMECH, TWTY_UINT16, true},
      {CAP_SUPPORTEDCAPS, TWTY_UINT16, false},
      {CAP_UICONTROLLABLE, TWTY_BOOL, false},
      {CAP_DEVICEONLINE, TWTY_BOOL, false},
      {ICAP_PHYSICALWIDTH, TWTY_FIX32, false},
      {ICAP_PHYSICALHEIGHT, TWTY_FIX32, false},
      {ICAP_XNATIVERESOLUTION, TWTY_FIX32, false},
      {ICAP_YNATIVERESOLUTION, TWTY_FIX32, false},
      {ICAP_XRESOLUTION, TWTY_FIX32, true},
      {ICAP_YRESOLUTION, TWTY_FIX32, true},
      {ICAP_BITORDER, TWTY_UINT16, true},
      {ICAP_PIXELFLAVOR, TWTY_UINT16, true},
      {ICAP_PLANARCHUNKY, TWTY_UINT16, true},
      {ICAP_BITDEPTH, TWTY_UINT16, true},
  };
  for (const auto& e : table)
    if (e.cap == cap) return &e;
  return nullptr;
}

// Resolution range of 100 to 600 dpi in steps of 100, current and default 100; y starts as a copy
// of x. The layout frame starts at the physical size held at construction.
CSettings::CSettings() {
  m_xres = Container::Range(TWTY_FIX32, kResMin, kResMax, kResStep, kResDefault, kResDefault);
  m_yres = m_xres;
  ResetLayout();
}

bool CSettings::IsSupported(uint16_t cap) const { return Find(cap) != nullptr; }

// In pixel units every resolution reads as 1; otherwise dpi over units per inch, cut to three
// decimals, e.g. 600 dpi in points is 600 / 72 = 8.3333, which reads as 8.333.
double CSettings::ToCurrentUnitsPerInch(double dpi) const {
  if (m_units == TWUN_PIXELS) return 1.0;
  return CutToThreeDecimals(dpi / UnitFactor(m_units));
}

double CSettings::CurrentValue(uint16_t cap) const {
  switch (cap) {
    case CAP_XFERCOUNT:
      return m_xferCount;
    case ICAP_COMPRESSION:
      return m_compression;
    case ICAP_PIXELTYPE:
      return m_pixelType;
    case ICAP_UNITS:
      return m_units;
    case ICAP_XFERMECH:
      return m_xferMech;
    case CAP_UICONTROLLABLE:
      return 1;
    case CAP_DEVICEONLINE:
      return m_deviceOnline ? 1 : 0;
    case ICAP_PHYSICALWIDTH:
    // The physical size is kept in pixels. In other units it is pixels over the current resolution
    // times the unit factor, e.g. 1280 pixels at 100 dpi in centimetres: 1280 / 100 * 2.54 =
    // 32.512.
    case ICAP_PHYSICALHEIGHT: {
      const bool wide = cap == ICAP_PHYSICALWIDTH;
      const double pixels = wide ? m_physicalWidth : m_physicalHeight;
      if (m_units == TWUN_PIXELS) return pixels;
      const double dpi = wide ? m_xres.currentValue : m_yres.currentValue;
      return pixels / dpi * UnitFactor(m_units);
    }
    case ICAP_XNATIVERESOLUTION:
      return ToCurrentUnitsPerInch(m_nativeXres);
    case ICAP_YNATIVERESOLUTION:
      return ToCurrentUnitsPerInch(m_nativeYres);
    case ICAP_XRESOLUTION:
      return ToCurrentUnitsPerInch(m_xres.currentValue);
    case ICAP_YRESOLUTION:
      return ToCurrentUnitsPerInch(m_yres.currentValue);
    // Bit order, pixel flavour and planar or chunky are fixed; CAP_SUPPORTEDCAPS falls to 0 here
    // because GetCurrent answers it itself.
    case ICAP_BITORDER:
      return TWBO_MSBFIRST;
    case ICAP_PIXELFLAVOR:
      return TWPF_CHOCOLATE;
    case ICAP_PLANARCHUNKY:
      return TWPC_CHUNKY;
    case ICAP_BITDEPTH:
      return m_bitDepth;
    default:
      return 0;
  }
}

// Defaults in the current units; the bit depth default follows the pixel type. Capabilities
// without a default get nullopt, so GetDefault falls back to the current value.
std::optional<double> CSettings::DefaultValue(uint16_t cap) const {
  switch (cap) {
    case CAP_XFERCOUNT:
      return -1;
    case ICAP_COMPRESSION:
      return TWCP_NONE;
    case ICAP_PIXELTYPE:
      return TWPT_RGB;
    case ICAP_UNITS:
      return TWUN_INCHES;
    case ICAP_XFERMECH:
      return TWSX_NATIVE;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      return ToCurrentUnitsPerInch(kResDefault);
    case ICAP_BITORDER:
      return TWBO_MSBFIRST;
    case ICAP_PLANARCHUNKY:
      return TWPC_CHUNKY;
    case ICAP_BITDEPTH:
      return m_pixelType == TWPT_BW ? 1 : 8;
    default:
      return std::nullopt;
  }
}

// The choices Get reports and Allowed checks against. Resolution ranges are converted on each
// call, so their steps follow the units. In pixel units resolution has no range, and Get then
// answers a one value of 1.
std::optional<Container> CSettings::AllowedContainer(uint16_t cap) const {
  switch (cap) {
    case ICAP_PIXELTYPE:
      return Container::Enumeration(TWTY_UINT16, {TWPT_RGB}, 0, 0);
    case ICAP_UNITS:
      return Container::Enumeration(
          TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS, TWUN_PICAS, TWUN_POINTS, TWUN_TWIPS},
          0, 0);
    case ICAP_XFERMECH:
      return Container::Enumeration(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 0, 0);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      if (m_units == TWUN_PIXELS) return std::nullopt;
      return Container::Range(TWTY_FIX32, ToCurrentUnitsPerInch(kResMin), ToCurrentUnitsPerInch(kResMax),
                              ToCurrentUnitsPerInch(kResStep), 0, 0);
    default:
      return std::nullopt;
  }
}

Container CSettings::GetCurrent(uint16_t cap) const {
  const Entry* e = Find(cap);
  if (cap == CAP_SUPPORTEDCAPS) {
    std::vector<double> ids(SupportedOrder().begin(), SupportedOrder().end());
    return Container::Array(TWTY_UINT16, std::move(ids));
  }
  return Container::OneValue(e->type, CurrentValue(cap));
}

Container CSettings::GetDefault(uint16_t cap) const {
  const Entry* e = Find(cap);
  if (const auto d = DefaultValue(cap)) return Container::OneValue(e->type, *d);
  return GetCurrent(cap);
}

// Enumerations carry current and default as indices into their items; a value not found there
// gives index 0. Ranges carry the values themselves.
Container CSettings::Get(uint16_t cap) const {
  auto allowed = AllowedContainer(cap);
  if (!allowed) return GetCurrent(cap);
  const double current = CurrentValue(cap);
  const double def = DefaultValue(cap).value_or(current);
  if (allowed->conType == TWON_ENUMERATION) {
    allowed->currentIndex = static_cast<uint32_t>(std::max(0L, allowed->Find(current)));
    allowed->defaultIndex = static_cast<uint32_t>(std::max(0L, allowed->Find(def)));
  } else {
    allowed->currentValue = current;
    allowed->defaultValue = def;
  }
  return *allowed;
}

// The transfer count takes -1 or any count of at least 1. Capabilities without an allowed
// container accept only their current value.
bool CSettings::Allowed(uint16_t cap, double v) const {
  if (cap == CAP_XFERCOUNT) return v == -1 || v >= 1;
  if (const auto allowed = AllowedContainer(cap)) return allowed->Find(v) >= 0;
  return SameValue(v, CurrentValue(cap));
}

// True when the value is taken. Pixel type also sets the bit depth. Fixed capabilities accept only
// their one value and store nothing.
bool CSettings::Store(uint16_t cap, double v) {
  switch (cap) {
    case CAP_XFERCOUNT:
      m_xferCount = static_cast<int>(v);
      return true;
    case ICAP_COMPRESSION:
      m_compression = static_cast<int>(v);
      return true;
    case ICAP_PIXELTYPE:
      m_pixelType = static_cast<int>(v);
      m_bitDepth = m_pixelType == TWPT_BW ? 1 : 8;
      return true;
    case ICAP_UNITS:
      m_units = static_cast<int>(v);
      return true;
    case ICAP_XFERMECH:
      m_xferMech = static_cast<int>(v);
      return true;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
      if (m_units == TWUN_PIXELS) return false;
      Container& range = cap == ICAP_XRESOLUTION ? m_xres : m_yres;
      // The request in current units becomes dots per inch and snaps to the nearest step. The
      // clamp holds it between 100 and 600, e.g. 47 per centimetre is 119.38 dpi, which gives
      // index 0 and stores 100.
      const double inches = v * UnitFactor(m_units);
      const double index = std::clamp(std::round((inches - range.minValue) / range.stepSize), 0.0,
                                       static_cast<double>(range.RangeCount() - 1));
      range.currentValue = range.RangeItem(static_cast<size_t>(index));
      return true;
    }
    case ICAP_BITORDER:
      return v == TWBO_MSBFIRST;
    case ICAP_PIXELFLAVOR:
    case ICAP_PLANARCHUNKY:
      return v == 0;
    case ICAP_BITDEPTH:
      return v == m_bitDepth;
    default:
      return false;
  }
}

// Checks in order: unlisted capability, read-only capability, wrong item type. An enumeration
// passes when any of its items is allowed, but nothing is stored. A one value equal to the current
// one passes even if not allowed. After storing, a value that reads back differently at the item
// type's precision gives CheckStatus.
Outcome CSettings::Set(uint16_t cap, const Container& c) {
  const Entry* e = Find(cap);
  if (!e) return Outcome::Fail(TWCC_BADCAP);
  if (!e->settable) return Outcome::Fail(TWCC_CAPBADOPERATION);
  if (c.itemType != e->type) return Outcome::Fail(TWCC_BADVALUE);
  if (c.conType == TWON_ENUMERATION) {
    for (double v : c.items)
      if (Allowed(cap, v)) return Outcome::Ok();
    return Outcome::Fail(TWCC_BADVALUE);
  }
  if (c.conType != TWON_ONEVALUE || c.items.empty()) return Outcome::Fail(TWCC_BADVALUE);
  const double v = c.items[0];
  if (!SameValue(v, CurrentValue(cap)) && !Allowed(cap, v)) return Outcome::Fail(TWCC_BADVALUE);
  if (!Store(cap, v)) return Outcome::Fail(TWCC_BADVALUE);
  if (!SameValue(Normalise(e->type, CurrentValue(cap)), v)) return Outcome::CheckStatus();
  return Outcome::Ok();
}

// Resolutions return straight to 100 dpi without Store, which refuses them in pixel units; other
// capabilities store their default when they have one.
void CSettings::Reset(uint16_t cap) {
  switch (cap) {
    case ICAP_XRESOLUTION:
      m_xres.currentValue = kResDefault;
      return;
    case ICAP_YRESOLUTION:
      m_yres.currentValue = kResDefault;
      return;
    default:
      break;
  }
  if (const auto d = DefaultValue(cap)) Store(cap, *d);
}

void CSettings::ResetAll() {
  for (uint16_t cap : SupportedOrder()) Reset(cap);
  ResetLayout();
}

// Only records the pixel size; the layout frame keeps its values until ResetLayout, while
// DefaultLayout reads the new size.
void CSettings::SetPhysicalSize(double widthPixels, double heightPixels) {
  m_physicalWidth = widthPixels;
  m_physicalHeight = heightPixels;
}

// Scales by the ratio of units per inch, with pixels taken as the current resolution, e.g. 2
// inches to pixels at 200 dpi gives 400, and 400 pixels to centimetres gives 400 * 2.54 / 200 =
// 5.08.
double CSettings::ConvertLayout(double v, int from, int to, bool horizontal) const {
  if (from == to) return v;
  // Pixels per inch are the resolution in dots per inch, so that every factor is "per inch".
  auto factor = [&](int u) {
    if (u == TWUN_PIXELS) return horizontal ? m_xres.currentValue : m_yres.currentValue;
    return UnitFactor(u);
  };
  return v * factor(to) / factor(from);
}

Frame CSettings::ConvertFrame(const Frame& f, int to) const {
  Frame out;
  out.left = ConvertLayout(f.left, f.units, to, true);
  out.right = ConvertLayout(f.right, f.units, to, true);
  out.top = ConvertLayout(f.top, f.units, to, false);
  out.bottom = ConvertLayout(f.bottom, f.units, to, false);
  out.units = to;
  return out;
}

// The frame keeps the units it was stored in and is converted on each read, so a later change of
// ICAP_UNITS still reads it correctly.
ImageLayout CSettings::Layout() const {
  ImageLayout l = m_layout;
  l.frame = ConvertFrame(m_layout.frame, m_units);
  return l;
}

ImageLayout CSettings::DefaultLayout() const {
  ImageLayout l;
  l.frame = ConvertFrame(Frame{0, 0, m_physicalWidth, m_physicalHeight, TWUN_PIXELS}, m_units);
  return l;
}

// The frame is taken as being in the current units, whatever units it carries. Only a negative
// left or top is clipped to 0, which gives CheckStatus; right and bottom are not checked against
// the physical size.
Outcome CSettings::SetLayout(const ImageLayout& layout) {
  m_layout = layout;
  m_layout.frame.units = m_units;
  bool clipped = false;
  if (m_layout.frame.left < 0) {
    m_layout.frame.left = 0;
    clipped = true;
  }
  if (m_layout.frame.top < 0) {
    m_layout.frame.top = 0;
    clipped = true;
  }
  return clipped ? Outcome::CheckStatus() : Outcome::Ok();
}

// The whole physical size, in pixels.
void CSettings::ResetLayout() {
  m_layout = ImageLayout{};
  m_layout.frame = Frame{0, 0, m_physicalWidth, m_physicalHeight, TWUN_PIXELS};
}

}  // namespace tesk::twain
