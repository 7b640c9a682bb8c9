#pragma once
// The settings groups: one small archive file per group in the folder "Settings" of the
// data folder, the fields in a fixed order with no header. Each group lists its fields once,
// with range and default, in Visit; reading, writing and the defaults all walk that list.
// Loading keeps the fields a short file lacks as they were, and a value outside its range
// (or not a number) loads as the field's default. Writing is atomic.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "annotation/annotation_defaults.h"
#include "platform/archive.h"
#include "platform/win_types.h"

namespace tesk {

// The font record of the system font, the default of every font field.
LOGFONTA SystemFontLogFont();
// A font record that is safe to hand to the font machinery: a terminated face name and
// sizes, weight and angles within what fonts have.
bool IsSaneLogFont(const LOGFONTA& font);

inline constexpr uint64_t kMaxSettingsFileBytes = 1u << 20;

// --- field visitors -------------------------------------------------------------------

struct SettingsDefaults {
  void Int(int32_t& f, int32_t, int32_t, int32_t def) { f = def; }
  void Colour(uint32_t& f, uint32_t def) { f = def; }
  void Float(float& f, float, float, float def) { f = def; }
  void Double(double& f, double, double, double def) { f = def; }
  void Byte(uint8_t& f, uint8_t def) { f = def; }
  void String(std::string& f, size_t, const char* def) { f = def; }
  void FixedText(std::string& f, size_t, const char* def) { f = def; }
  void Font(LOGFONTA& f) { f = SystemFontLogFont(); }
};

class SettingsReader {
 public:
  explicit SettingsReader(ArchiveReader& r) : m_r(r) {}
  void Int(int32_t& f, int32_t lo, int32_t hi, int32_t def);
  void Colour(uint32_t& f, uint32_t def);
  void Float(float& f, float lo, float hi, float def);
  void Double(double& f, double lo, double hi, double def);
  void Byte(uint8_t& f, uint8_t def);
  void String(std::string& f, size_t maxChars, const char* def);
  void FixedText(std::string& f, size_t bytes, const char* def);
  void Font(LOGFONTA& f);

 private:
  ArchiveReader& m_r;
};

class SettingsWriter {
 public:
  explicit SettingsWriter(ArchiveWriter& w) : m_w(w) {}
  void Int(int32_t& f, int32_t, int32_t, int32_t) { m_w.WriteInt32(f); }
  void Colour(uint32_t& f, uint32_t) { m_w.WriteUInt32(f); }
  void Float(float& f, float, float, float) { m_w.WriteFloat(f); }
  void Double(double& f, double, double, double) { m_w.WriteDouble(f); }
  void Byte(uint8_t& f, uint8_t) { m_w.WriteUInt8(f); }
  void String(std::string& f, size_t, const char*) { m_w.WriteString(f); }
  void FixedText(std::string& f, size_t bytes, const char*) { m_w.WriteFixedText(f, bytes); }
  void Font(LOGFONTA& f) { m_w.WriteRecord(f); }

 private:
  ArchiveWriter& m_w;
};

// True when every field lies in its range (what a load guarantees).
struct SettingsValidator {
  bool ok = true;
  void Int(int32_t& f, int32_t lo, int32_t hi, int32_t) { ok &= f >= lo && f <= hi; }
  void Colour(uint32_t& f, uint32_t) { ok &= f <= 0xFFFFFFu; }
  void Float(float& f, float lo, float hi, float) { ok &= std::isfinite(f) && f >= lo && f <= hi; }
  void Double(double& f, double lo, double hi, double) { ok &= std::isfinite(f) && f >= lo && f <= hi; }
  void Byte(uint8_t&, uint8_t) {}
  void String(std::string& f, size_t maxChars, const char*);
  void FixedText(std::string& f, size_t bytes, const char*) { ok &= f.size() < bytes * 3; }
  void Font(LOGFONTA& f) { ok &= IsSaneLogFont(f); }
};

// The bytes of each field on its own, in file order.
struct SettingsFieldSlicer {
  std::vector<std::vector<uint8_t>> fields;
  template <typename... A>
  void Int(A&&... a) { Slice([&](SettingsWriter& w) { w.Int(a...); }); }
  template <typename... A>
  void Colour(A&&... a) { Slice([&](SettingsWriter& w) { w.Colour(a...); }); }
  template <typename... A>
  void Float(A&&... a) { Slice([&](SettingsWriter& w) { w.Float(a...); }); }
  template <typename... A>
  void Double(A&&... a) { Slice([&](SettingsWriter& w) { w.Double(a...); }); }
  template <typename... A>
  void Byte(A&&... a) { Slice([&](SettingsWriter& w) { w.Byte(a...); }); }
  template <typename... A>
  void String(A&&... a) { Slice([&](SettingsWriter& w) { w.String(a...); }); }
  template <typename... A>
  void FixedText(A&&... a) { Slice([&](SettingsWriter& w) { w.FixedText(a...); }); }
  void Font(LOGFONTA& f) { Slice([&](SettingsWriter& w) { w.Font(f); }); }

 private:
  template <typename F>
  void Slice(F write) {
    ArchiveWriter a;
    SettingsWriter w(a);
    write(w);
    fields.push_back(a.Take());
  }
};

// --- the group mechanism ---------------------------------------------------------------

template <typename G>
class SettingsGroup {
 public:
  void ResetToDefaults() {
    SettingsDefaults v;
    self().Visit(v);
  }
  // Reads the fields from the archive; stops at the first field the archive cannot give.
  void Load(ArchiveReader& r) {
    if constexpr (G::kClearBeforeLoad) ResetToDefaults();
    SettingsReader v(r);
    self().Visit(v);
    self().AfterLoad();
  }
  void Store(ArchiveWriter& w) const {
    SettingsWriter v(w);
    const_cast<G&>(self()).Visit(v);
  }
  std::vector<uint8_t> Bytes() const {
    ArchiveWriter w;
    Store(w);
    return w.Take();
  }
  bool IsValid() const {
    SettingsValidator v;
    const_cast<G&>(self()).Visit(v);
    return v.ok;
  }
  std::vector<std::vector<uint8_t>> FieldBytes() const {
    SettingsFieldSlicer v;
    const_cast<G&>(self()).Visit(v);
    return std::move(v.fields);
  }
  // Loading (true) reads the file; a file that cannot be read leaves every field as it is
  // and returns false. Storing (false) replaces the file atomically; false when that fails.
  bool SerializeSettings(const std::filesystem::path& file, bool loading, std::string* error = nullptr) {
    if (loading) {
      ArchiveReader r = ArchiveReader::FromFile(file, kMaxSettingsFileBytes);
      if (!r.ok()) {
        if (error) *error = r.error();
        return false;
      }
      Load(r);
      return true;
    }
    ArchiveWriter w;
    Store(w);
    return w.SaveTo(file, error);
  }

  static constexpr bool kClearBeforeLoad = false;
  void AfterLoad() {}

 protected:
  SettingsGroup() = default;

 private:
  G& self() { return static_cast<G&>(*this); }
  const G& self() const { return static_cast<const G&>(*this); }
};

// Wide but finite ranges for values whose dialogs set no limit.
inline constexpr int32_t kIntMin = INT32_MIN;
inline constexpr int32_t kIntMax = INT32_MAX;
inline constexpr double kPositiveMin = 1e-12;
inline constexpr double kPositiveMax = 1e12;
inline constexpr size_t kMaxSettingText = 1024;  // characters of a unit, prefix or caption
inline constexpr size_t kMaxPathText = 4096;
inline constexpr size_t kPathBlock = 260;

// "Colors": the overlay colour table, 13 entries of R, G, B.
struct OverlayColorSettings : SettingsGroup<OverlayColorSettings> {
  static constexpr const char* kName = "Colors";
  static constexpr uint8_t kDefaults[13][3] = {{0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {255, 0, 0},  {0, 255, 255},
                                               {255, 0, 255}, {255, 255, 0}, {0, 0, 128},   {0, 128, 0},  {128, 0, 0},
                                               {0, 128, 128}, {128, 0, 128}, {128, 128, 0}};
  std::array<std::array<uint8_t, 3>, 13> colors;
  OverlayColorSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    for (size_t i = 0; i < colors.size(); ++i)
      for (size_t c = 0; c < 3; ++c) v.Byte(colors[i][c], kDefaults[i][c]);
  }
};

// "System": Field Group size and memory, screen gamma, undo depth.
struct SystemSettings : SettingsGroup<SystemSettings> {
  static constexpr const char* kName = "System";
  int32_t m_nFieldCount, m_nPreallocatedMB, m_nScreenGamma, m_nUndoSteps;
  SystemSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(m_nFieldCount, 1, 256, 9);
    v.Int(m_nPreallocatedMB, 6, 1024, 64);
    v.Int(m_nScreenGamma, 1, 400, 100);
    v.Int(m_nUndoSteps, 1, 16, 6);
  }
};

// "Meter": the system calibration.
struct MeterSettings : SettingsGroup<MeterSettings> {
  static constexpr const char* kName = "Meter";
  double pixelSizeX, pixelSizeY, magnification;
  std::string linearUnit, squareUnit;
  double micronsPerUnit;
  MeterSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Double(pixelSizeX, kPositiveMin, kPositiveMax, 1.0);
    v.Double(pixelSizeY, kPositiveMin, kPositiveMax, 1.0);
    v.Double(magnification, 0.01, 20000.0, 100.0);
    v.String(linearUnit, kMaxSettingText, "um");
    v.String(squareUnit, kMaxSettingText, "um2");
    // Zero or less is allowed: conversions then keep micrometres.
    v.Double(micronsPerUnit, -kPositiveMax, kPositiveMax, 1.0);
  }
};

// "Print": image layout on paper.
struct PrintSettings : SettingsGroup<PrintSettings> {
  static constexpr const char* kName = "Print";
  int32_t m_nDisplacementX, m_nDisplacementY;
  double m_dZoom;
  int32_t m_nAlignment, m_nDisplacementUnit;
  PrintSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(m_nDisplacementX, kIntMin, kIntMax, 0);
    v.Int(m_nDisplacementY, kIntMin, kIntMax, 0);
    v.Double(m_dZoom, kPositiveMin, kPositiveMax, 1.0);
    v.Int(m_nAlignment, 0, 2, 2);
    v.Int(m_nDisplacementUnit, 0, 1, 0);
  }
};

// "Increment": steps of the More and Less commands.
struct IncrementSettings : SettingsGroup<IncrementSettings> {
  static constexpr const char* kName = "Increment";
  int32_t intensity, saturation, hue;
  IncrementSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(intensity, 1, 128, 16);
    v.Int(saturation, 1, 128, 16);
    v.Int(hue, 1, 128, 16);
  }
};

// "Flatfield": the homogenous radius.
struct FlatfieldSettings : SettingsGroup<FlatfieldSettings> {
  static constexpr const char* kName = "Flatfield";
  int32_t radius;
  FlatfieldSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(radius, 3, 256, 31);
  }
};

// "Unsharp": the unsharp-mask parameters.
struct UnsharpSettings : SettingsGroup<UnsharpSettings> {
  static constexpr const char* kName = "Unsharp";
  float combine, highBoost, latitude;
  int32_t radius;
  UnsharpSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Float(combine, 0.0f, 1.0f, 0.0f);
    v.Float(highBoost, 0.0f, 10.0f, 1.0f);
    v.Float(latitude, 0.0f, 2.0f, 0.5f);
    v.Int(radius, 3, 256, 11);
  }
};

// "Overlay": line width and text size of figures in the graphics plane.
struct OverlaySizeSettings : SettingsGroup<OverlaySizeSettings> {
  static constexpr const char* kName = "Overlay";
  int32_t autoZoom, lineWidth;
  double textSize;
  OverlaySizeSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(autoZoom, 0, 1, 0);
    v.Int(lineWidth, 1, 10, 2);
    v.Double(textSize, 0.1, 10.0, 0.8);
  }
};

// "Deblur": strength of the spherical aberration correction.
struct DeblurSettings : SettingsGroup<DeblurSettings> {
  static constexpr const char* kName = "Deblur";
  int32_t strength;
  DeblurSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(strength, 1, 200, 80);
  }
};

// "Measure": measurement labels.
struct MeasureSettings : SettingsGroup<MeasureSettings> {
  static constexpr const char* kName = "Measure";
  int32_t generate, decimals;
  std::string anglePrefix, totalPrefix, meanPrefix, radiusPrefix, areaPrefix, diameterPrefix, perimeterPrefix,
      lengthPrefix;
  int32_t labelArea, labelPerimeter, labelTotal, labelMean, labelRadius, labelDiameter;
  int32_t labelNoFill, labelLineWidth;
  uint32_t labelLineColour, labelFillColour;
  int32_t labelLineStyle;
  LOGFONTA labelFont;
  uint32_t labelTextColour;
  int32_t labelFrameShape, labelAlignment;
  MeasureSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(generate, 0, 1, 1);
    v.Int(decimals, 0, 15, 2);
    v.String(anglePrefix, kMaxSettingText, "A=");
    v.String(totalPrefix, kMaxSettingText, "T=");
    v.String(meanPrefix, kMaxSettingText, "M=");
    v.String(radiusPrefix, kMaxSettingText, "R=");
    v.String(areaPrefix, kMaxSettingText, "S=");
    v.String(diameterPrefix, kMaxSettingText, "D=");
    v.String(perimeterPrefix, kMaxSettingText, "P=");
    v.String(lengthPrefix, kMaxSettingText, "L=");
    v.Int(labelArea, 0, 1, 1);
    v.Int(labelPerimeter, 0, 1, 1);
    v.Int(labelTotal, 0, 1, 1);
    v.Int(labelMean, 0, 1, 1);
    v.Int(labelRadius, 0, 1, 1);
    v.Int(labelDiameter, 0, 1, 1);
    v.Int(labelNoFill, 0, 1, 0);
    v.Int(labelLineWidth, 0, 100, 0);
    v.Colour(labelLineColour, RGB(0, 0, 0));
    v.Colour(labelFillColour, RGB(200, 200, 255));
    v.Int(labelLineStyle, 0, 8, 0);
    v.Font(labelFont);
    v.Colour(labelTextColour, RGB(0, 0, 0));
    v.Int(labelFrameShape, 0, 3, 0);
    v.Int(labelAlignment, 0, 2, 0);
  }
};

// "JPEG": quality choice of saved JPEG files.
struct JpegSettings : SettingsGroup<JpegSettings> {
  static constexpr const char* kName = "JPEG";
  int32_t m_nQuality;
  JpegSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(m_nQuality, 0, 4, 0);
  }
};

// "LUT": the camera's two-point tone curve.
struct LutSettings : SettingsGroup<LutSettings> {
  static constexpr const char* kName = "LUT";
  int32_t m_bApplied;
  float m_fX1, m_fY1, m_fX2, m_fY2;
  LutSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(m_bApplied, 0, 1, 0);
    v.Float(m_fX1, 0.0f, 1.0f, 0.0f);
    v.Float(m_fY1, 0.0f, 1.0f, 0.0f);
    v.Float(m_fX2, 0.0f, 1.0f, 1.0f);
    v.Float(m_fY2, 0.0f, 1.0f, 1.0f);
  }
  // The points must be as the dialog accepts them (x2 - x1 > 0.1), else the curve is the
  // identity: a camera handed a curve with x2 <= x1 would divide by zero.
  void AfterLoad();
};

// "Pano": panorama grid and search parameters.
struct PanoSettings : SettingsGroup<PanoSettings> {
  static constexpr const char* kName = "Pano";
  int32_t columns, rows, maxDeviation, minOverlap, stepPercent, blend;
  PanoSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(columns, 1, 16, 2);
    v.Int(rows, 1, 16, 2);
    v.Int(maxDeviation, 0, 128, 16);
    v.Int(minOverlap, 32, 1600, 32);
    v.Int(stepPercent, 20, 90, 50);
    v.Int(blend, 0, 1, 0);
  }
};

// "Micrometer": the scale bar.
struct MicrometerSettings : SettingsGroup<MicrometerSettings> {
  static constexpr const char* kName = "Micrometer";
  std::string unit;
  double length;
  std::string description;
  double unitsPerPixel;
  uint32_t colour;
  int32_t lastX, lastY, lineWidth, reserved1, reserved2;
  LOGFONTA font;
  MicrometerSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.String(unit, kMaxSettingText, "um");
    v.Double(length, kPositiveMin, kPositiveMax, 100.0);
    v.String(description, kMaxSettingText, "100 um");
    v.Double(unitsPerPixel, kPositiveMin, kPositiveMax, 1.0);
    v.Colour(colour, RGB(0, 0, 0));
    v.Int(lastX, kIntMin, kIntMax, 0);
    v.Int(lastY, kIntMin, kIntMax, 0);
    v.Int(lineWidth, 1, 100, 3);
    v.Int(reserved1, kIntMin, kIntMax, 5);
    v.Int(reserved2, kIntMin, kIntMax, -5);
    v.Font(font);
  }
};

// "Grid": origin and spacing of the rectangular (0) and circular (1) grid.
struct GridSettings : SettingsGroup<GridSettings> {
  static constexpr const char* kName = "Grid";
  // A spacing below 2 would draw without end.
  static constexpr int32_t kMinSpacing = 2;
  static constexpr int32_t kMaxSpacing = 1 << 20;
  std::array<int32_t, 2> originX, originY, spacing;
  GridSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    for (size_t k = 0; k < 2; ++k) {
      v.Int(originX[k], kIntMin, kIntMax, 0);
      v.Int(originY[k], kIntMin, kIntMax, 0);
      v.Int(spacing[k], kMinSpacing, kMaxSpacing, 16);
    }
  }
};

// "BitmapOverlay": the overlay picture stamped into video and captures.
struct BitmapOverlaySettings : SettingsGroup<BitmapOverlaySettings> {
  static constexpr const char* kName = "BitmapOverlay";
  int32_t position, showCrosshairs, applyToPreview, applyToCapture;
  std::string filePath;
  BitmapOverlaySettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(position, 0, 4, 0);
    v.Int(showCrosshairs, 0, 1, 0);
    v.Int(applyToPreview, 0, 1, 0);
    v.Int(applyToCapture, 0, 1, 0);
    v.String(filePath, kMaxPathText, "");
  }
};

// "Annotation": the attributes new annotation objects take (fields in ANNOTATIONDEFAULTS).
struct AnnotationSettings : ANNOTATIONDEFAULTS, SettingsGroup<AnnotationSettings> {
  static constexpr const char* kName = "Annotation";
  AnnotationSettings() { ResetToDefaults(); }
};

// "Path": the Save As file type and path.
struct PathSettings : SettingsGroup<PathSettings> {
  static constexpr const char* kName = "Path";
  static constexpr bool kClearBeforeLoad = true;
  int32_t saveAsType;
  std::string saveAsPath;
  PathSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.Int(saveAsType, 1, 10, 1);
    v.FixedText(saveAsPath, kPathBlock, "");
  }
};

// "Fields": the Field Group's file-dialog memory.
struct FieldsSettings : SettingsGroup<FieldsSettings> {
  static constexpr const char* kName = "Fields";
  static constexpr bool kClearBeforeLoad = true;
  static constexpr int32_t kImportFilterCount = 21;
  std::string openPath, importPath, savePath, exportPath;
  int32_t importFilterIndex, exportType;
  FieldsSettings() { ResetToDefaults(); }
  template <typename V>
  void Visit(V& v) {
    v.FixedText(openPath, kPathBlock, "");
    v.FixedText(importPath, kPathBlock, "");
    v.FixedText(savePath, kPathBlock, "");
    v.FixedText(exportPath, kPathBlock, "");
    v.Int(importFilterIndex, 1, kImportFilterCount, 1);
    v.Int(exportType, 1, 8, 1);
  }
};

// All nineteen groups in the order the application reads and writes them.
struct SettingsGroups {
  OverlayColorSettings colors;
  SystemSettings system;
  MeterSettings meter;
  PrintSettings print;
  IncrementSettings increment;
  FlatfieldSettings flatfield;
  UnsharpSettings unsharp;
  OverlaySizeSettings overlay;
  DeblurSettings deblur;
  MeasureSettings measure;
  JpegSettings jpeg;
  LutSettings lut;
  PanoSettings pano;
  MicrometerSettings micrometer;
  GridSettings grid;
  BitmapOverlaySettings bitmapOverlay;
  AnnotationSettings annotation;
  PathSettings path;
  FieldsSettings fields;

  template <typename F>
  void ForEach(F&& f) {
    f(colors); f(system); f(meter); f(print); f(increment); f(flatfield); f(unsharp);
    f(overlay); f(deblur); f(measure); f(jpeg); f(lut); f(pano); f(micrometer); f(grid);
    f(bitmapOverlay); f(annotation); f(path); f(fields);
  }

  // Every group from or to "<settingsFolder>/<group name>". Loading skips groups whose
  // file cannot be read; storing skips groups that cannot be written. True when every
  // group was read or written.
  bool SerializeSettings(const std::filesystem::path& settingsFolder, bool loading);
};

}  // namespace tesk
