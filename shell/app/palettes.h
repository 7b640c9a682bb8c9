#pragma once
// The colour choices of View > Overlay Color and Adjust > Image Temperature.
#include <cstdint>
#include <span>

#include <QColor>
#include <QMenu>
#include <functional>

namespace tesk {

struct NamedColour {
  const char* name;
  uint8_t r, g, b;
  QColor Colour() const { return QColor(r, g, b); }
};

std::span<const NamedColour> OverlayMenuPalette();  // 40 colours
std::span<const NamedColour> TemperaturePalette();  // 16 colours

// The kelvin a temperature colour stands for: the leading digits of its entry's name (0 for
// "White" and for a colour that is in no entry).
float KelvinOfColour(const QColor& colour);
// The first entry within 10 kelvin of the value; -1 when none.
int TemperatureEntryFor(float kelvin);

// A popup of colour buttons, 8 to a row, with an automatic button (white) and optionally
// one that opens the colour dialog. It can be torn off.
struct ColourMenuTexts {
  QString title;
  QString automatic;
  QString moreColours;  // empty: no such button
};
QMenu* MakeColourMenu(QWidget* parent, std::span<const NamedColour> palette, const ColourMenuTexts& texts,
                      const QColor& selected, std::function<void(const QColor&)> chosen);

}  // namespace tesk
