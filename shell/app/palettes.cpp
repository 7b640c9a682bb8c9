/*
 * Holds two fixed colour tables: 40 overlay colours and 16 temperature colours. Both are exposed
 * as spans. The temperature entries' names double as their kelvin values, which KelvinOfColour and
 * TemperatureEntryFor read back through LeadingNumber. MakeColourMenu turns either table into a
 * tear-off menu of swatches. It reports the picked colour through a callback after closing the
 * menu.
 */
#include "shell/app/palettes.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tesk {
namespace {

constexpr NamedColour kOverlay[] = {
    {"Black", 0, 0, 0},          {"Brown", 165, 42, 0},        {"Dark Olive Green", 0, 64, 64},
    {"Dark Green", 0, 85, 0},    {"Dark Teal", 0, 0, 94},      {"Dark Blue", 0, 0, 139},
    {"Indigo", 75, 0, 130},      {"Gray-80%", 40, 40, 40},     {"Dark Red", 139, 0, 0},
    {"Orange", 255, 104, 32},    {"Dark Yellow", 139, 139, 0}, {"Green", 0, 147, 0},
    {"Teal", 56, 142, 142},      {"Blue", 0, 0, 255},          {"Blue-Gray", 123, 123, 192},
    {"Gray-50%", 102, 102, 102}, {"Red", 255, 0, 0},           {"Light Orange", 255, 173, 91},
    {"Lime", 50, 205, 50},       {"Sea Green", 60, 179, 113},  {"Aqua", 51, 204, 204},
    {"Light Blue", 125, 158, 192}, {"Violet", 128, 0, 128},    {"Gray-40%", 127, 127, 127},
    {"Pink", 255, 192, 203},     {"Gold", 255, 215, 0},        {"Yellow", 255, 255, 0},
    {"Bright Green", 0, 255, 0}, {"Turquoise", 0, 255, 255},   {"Sky Blue", 0, 204, 255},
    {"Plum", 234, 128, 102},     {"Gray-25%", 192, 192, 192},  {"Rose", 255, 228, 225},
    {"Tan", 255, 254, 153},      {"Light Yellow", 255, 255, 224}, {"Light Green ", 204, 255, 204},
    {"Light Turquoise", 204, 255, 255}, {"Pale Blue", 153, 204, 255}, {"Lavender", 204, 153, 255},
    {"White", 255, 255, 255},
};
static_assert(std::size(kOverlay) == 40);

// The "White" entry has no leading digits, so its kelvin reads as 0.
constexpr NamedColour kTemperature[] = {
    {"3200", 255, 187, 120}, {"4600", 255, 221, 190}, {"5400", 255, 235, 220}, {"5800", 255, 240, 233},
    {"6000", 255, 243, 239}, {"6200", 255, 245, 245}, {"6400", 255, 248, 251}, {"White", 255, 255, 255},
    {"6600", 254, 249, 255}, {"6800", 249, 246, 255}, {"7000", 245, 243, 255}, {"7200", 240, 241, 255},
    {"7600", 233, 237, 255}, {"8000", 227, 233, 255}, {"8400", 221, 230, 255}, {"9200", 211, 224, 255},
};
static_assert(std::size(kTemperature) == 16);

float LeadingNumber(const char* name) {
  float v = 0.0f;
  // Reads digits up to the first non-digit: "3200" gives 3200, and "White" gives 0.
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) v = v * 10.0f + float(*p - '0');
  return v;
}

}  // namespace

std::span<const NamedColour> OverlayMenuPalette() { return kOverlay; }
std::span<const NamedColour> TemperaturePalette() { return kTemperature; }

float KelvinOfColour(const QColor& colour) {
  // Matches on the exact colour and returns the first entry's number. A colour outside the table
  // gives 0.
  for (const NamedColour& c : kTemperature)
    if (c.Colour() == colour) return LeadingNumber(c.name);
  return 0.0f;
}

int TemperatureEntryFor(float kelvin) {
  for (size_t i = 0; i < std::size(kTemperature); ++i)
    if (std::abs(LeadingNumber(kTemperature[i].name) - kelvin) <= 10.0f) return int(i);
  return -1;
}

QMenu* MakeColourMenu(QWidget* parent, std::span<const NamedColour> palette, const ColourMenuTexts& texts,
                      const QColor& selected, std::function<void(const QColor&)> chosen) {
  auto* menu = new QMenu(texts.title, parent);
  menu->setTearOffEnabled(true);
  auto* panel = new QWidget(menu);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  // The menu is closed before the callback runs, so the callback never sees it still open.
  auto pick = [menu, chosen](const QColor& c) {
    menu->close();
    if (chosen) chosen(c);
  };
  auto* automatic = new QToolButton(panel);
  automatic->setText(texts.automatic);
  automatic->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // "Automatic" always reports white, whatever the palette.
  QObject::connect(automatic, &QToolButton::clicked, menu, [pick] { pick(Qt::white); });
  layout->addWidget(automatic);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  for (size_t i = 0; i < palette.size(); ++i) {
    auto* b = new QToolButton(panel);
    const QColor c = palette[i].Colour();
    b->setToolTip(QString::fromUtf8(palette[i].name));
    b->setFixedSize(18, 18);
    b->setCheckable(true);
    // A swatch is marked only on an exact colour match, and it also gets a black border instead of
    // grey.
    b->setChecked(c == selected);
    b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;}")
                         .arg(c.name(), c == selected ? QStringLiteral("#000") : QStringLiteral("#888")));
    QObject::connect(b, &QToolButton::clicked, menu, [pick, c] { pick(c); });
    // There are eight swatches per row. The overlay table fills 5 rows; the temperature table
    // fills 2 rows, with "6600" (index 8) starting the second.
    grid->addWidget(b, int(i / 8), int(i % 8));
  }
  layout->addLayout(grid);
  // An empty "more colours" text leaves that button out.
  if (!texts.moreColours.isEmpty()) {
    auto* more = new QToolButton(panel);
    more->setText(texts.moreColours);
    more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(more, &QToolButton::clicked, menu, [menu, chosen, selected, parent] {
      menu->close();
      const QColor c = QColorDialog::getColor(selected, parent);
      // A cancelled colour dialog returns an invalid colour, so nothing is reported.
      if (c.isValid() && chosen) chosen(c);
    });
    layout->addWidget(more);
  }
  // The panel is parented to the menu, so the whole menu tree is freed with the menu, which the
  // caller's parent or the caller owns.
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(panel);
  menu->addAction(action);
  return menu;
}

}  // namespace tesk
