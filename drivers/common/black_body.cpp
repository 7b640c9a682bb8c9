#include "drivers/common/black_body.h"

#include <algorithm>
#include <cmath>

namespace tesk::darv {

namespace {

// CIE 1964 10-degree standard observer, x-bar, y-bar, z-bar from 360 nm to 830 nm in
// steps of 5 nm (CIE 15).
constexpr double kObserver[95][3] = {
    {1.222e-07, 1.3398e-08, 5.35027e-07},  // 360 nm
    {9.1927e-07, 1.0065e-07, 4.0283e-06},  // 365 nm
    {5.9586e-06, 6.511e-07, 2.61437e-05},  // 370 nm
    {3.3266e-05, 3.625e-06, 0.00014622},  // 375 nm
    {0.000159952, 1.7364e-05, 0.000704776},  // 380 nm
    {0.00066244, 7.156e-05, 0.0029278},  // 385 nm
    {0.0023616, 0.0002534, 0.0104822},  // 390 nm
    {0.0072423, 0.0007685, 0.032344},  // 395 nm
    {0.0191097, 0.0020044, 0.0860109},  // 400 nm
    {0.0434, 0.004509, 0.19712},  // 405 nm
    {0.084736, 0.008756, 0.389366},  // 410 nm
    {0.140638, 0.014456, 0.65676},  // 415 nm
    {0.204492, 0.021391, 0.972542},  // 420 nm
    {0.264737, 0.029497, 1.2825},  // 425 nm
    {0.314679, 0.038676, 1.55348},  // 430 nm
    {0.357719, 0.049602, 1.7985},  // 435 nm
    {0.383734, 0.062077, 1.96728},  // 440 nm
    {0.386726, 0.074704, 2.0273},  // 445 nm
    {0.370702, 0.089456, 1.9948},  // 450 nm
    {0.342957, 0.106256, 1.9007},  // 455 nm
    {0.302273, 0.128201, 1.74537},  // 460 nm
    {0.254085, 0.152761, 1.5549},  // 465 nm
    {0.195618, 0.18519, 1.31756},  // 470 nm
    {0.132349, 0.21994, 1.0302},  // 475 nm
    {0.080507, 0.253589, 0.772125},  // 480 nm
    {0.041072, 0.297665, 0.5706},  // 485 nm
    {0.016172, 0.339133, 0.415254},  // 490 nm
    {0.005132, 0.395379, 0.302356},  // 495 nm
    {0.003816, 0.460777, 0.218502},  // 500 nm
    {0.015444, 0.53136, 0.159249},  // 505 nm
    {0.037465, 0.606741, 0.112044},  // 510 nm
    {0.071358, 0.68566, 0.082248},  // 515 nm
    {0.117749, 0.761757, 0.060709},  // 520 nm
    {0.172953, 0.82333, 0.04305},  // 525 nm
    {0.236491, 0.875211, 0.030451},  // 530 nm
    {0.304213, 0.92381, 0.020584},  // 535 nm
    {0.376772, 0.961988, 0.013676},  // 540 nm
    {0.451584, 0.9822, 0.007918},  // 545 nm
    {0.529826, 0.991761, 0.003988},  // 550 nm
    {0.616053, 0.99911, 0.001091},  // 555 nm
    {0.705224, 0.99734, 0.0},  // 560 nm
    {0.793832, 0.98238, 0.0},  // 565 nm
    {0.878655, 0.955552, 0.0},  // 570 nm
    {0.951162, 0.915175, 0.0},  // 575 nm
    {1.01416, 0.868934, 0.0},  // 580 nm
    {1.0743, 0.825623, 0.0},  // 585 nm
    {1.11852, 0.777405, 0.0},  // 590 nm
    {1.1343, 0.720353, 0.0},  // 595 nm
    {1.12399, 0.658341, 0.0},  // 600 nm
    {1.0891, 0.593878, 0.0},  // 605 nm
    {1.03048, 0.527963, 0.0},  // 610 nm
    {0.95074, 0.461834, 0.0},  // 615 nm
    {0.856297, 0.398057, 0.0},  // 620 nm
    {0.75493, 0.339554, 0.0},  // 625 nm
    {0.647467, 0.283493, 0.0},  // 630 nm
    {0.53511, 0.228254, 0.0},  // 635 nm
    {0.431567, 0.179828, 0.0},  // 640 nm
    {0.34369, 0.140211, 0.0},  // 645 nm
    {0.268329, 0.107633, 0.0},  // 650 nm
    {0.2043, 0.081187, 0.0},  // 655 nm
    {0.152568, 0.060281, 0.0},  // 660 nm
    {0.11221, 0.044096, 0.0},  // 665 nm
    {0.0812606, 0.0318004, 0.0},  // 670 nm
    {0.05793, 0.0226017, 0.0},  // 675 nm
    {0.0408508, 0.0159051, 0.0},  // 680 nm
    {0.028623, 0.0111303, 0.0},  // 685 nm
    {0.0199413, 0.0077488, 0.0},  // 690 nm
    {0.013842, 0.0053751, 0.0},  // 695 nm
    {0.00957688, 0.00371774, 0.0},  // 700 nm
    {0.0066052, 0.00256456, 0.0},  // 705 nm
    {0.00455263, 0.00176847, 0.0},  // 710 nm
    {0.0031447, 0.00122239, 0.0},  // 715 nm
    {0.00217496, 0.00084619, 0.0},  // 720 nm
    {0.0015057, 0.00058644, 0.0},  // 725 nm
    {0.00104476, 0.00040741, 0.0},  // 730 nm
    {0.00072745, 0.000284041, 0.0},  // 735 nm
    {0.000508258, 0.00019873, 0.0},  // 740 nm
    {0.00035638, 0.00013955, 0.0},  // 745 nm
    {0.000250969, 9.8428e-05, 0.0},  // 750 nm
    {0.00017773, 6.9819e-05, 0.0},  // 755 nm
    {0.00012639, 4.9737e-05, 0.0},  // 760 nm
    {9.0151e-05, 3.55405e-05, 0.0},  // 765 nm
    {6.45258e-05, 2.5486e-05, 0.0},  // 770 nm
    {4.6339e-05, 1.83384e-05, 0.0},  // 775 nm
    {3.34117e-05, 1.3249e-05, 0.0},  // 780 nm
    {2.4209e-05, 9.6196e-06, 0.0},  // 785 nm
    {1.76115e-05, 7.0128e-06, 0.0},  // 790 nm
    {1.2855e-05, 5.1298e-06, 0.0},  // 795 nm
    {9.41363e-06, 3.76473e-06, 0.0},  // 800 nm
    {6.913e-06, 2.77081e-06, 0.0},  // 805 nm
    {5.09347e-06, 2.04613e-06, 0.0},  // 810 nm
    {3.7671e-06, 1.51677e-06, 0.0},  // 815 nm
    {2.79531e-06, 1.12809e-06, 0.0},  // 820 nm
    {2.082e-06, 8.4216e-07, 0.0},  // 825 nm
    {1.55314e-06, 6.297e-07, 0.0},  // 830 nm
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Inverse(const Matrix3& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
           {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
           {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

// XYZ to linear sRGB, built from the sRGB primaries and the D65 white point so that
// the table follows from the published chromaticities alone.
Matrix3 XyzToLinearSrgb() {
  const double primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const double white[2] = {0.3127, 0.3290};
  Matrix3 p{};  // columns: XYZ of each primary at Y = 1
  for (int j = 0; j < 3; ++j) {
    const double x = primaries[j][0], y = primaries[j][1];
    p[0][j] = x / y;
    p[1][j] = 1.0;
    p[2][j] = (1.0 - x - y) / y;
  }
  const double w[3] = {white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]};
  const Matrix3 pInv = Inverse(p);
  Matrix3 rgbToXyz{};
  for (int j = 0; j < 3; ++j) {
    const double scale = pInv[j][0] * w[0] + pInv[j][1] * w[1] + pInv[j][2] * w[2];
    for (int i = 0; i < 3; ++i) rgbToXyz[i][j] = p[i][j] * scale;
  }
  return Inverse(rgbToXyz);
}

double SrgbEncode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(255.0 * SrgbEncode(v))); }

}  // namespace

std::array<double, 3> BlackBodyLinearRgb(double kelvin) {
  // Planck's law up to a constant factor, which the normalisation removes.
  constexpr double kSecondRadiation = 1.4388e-2;  // h c / k in metre kelvin
  double xyz[3] = {0, 0, 0};
  for (int i = 0; i < 95; ++i) {
    const double lambda = (360.0 + 5.0 * i) * 1e-9;
    const double radiance = 1.0 / (std::pow(lambda, 5) * std::expm1(kSecondRadiation / (lambda * kelvin)));
    for (int c = 0; c < 3; ++c) xyz[c] += radiance * kObserver[i][c];
  }
  const Matrix3 m = XyzToLinearSrgb();
  std::array<double, 3> rgb{};
  for (int c = 0; c < 3; ++c) rgb[c] = m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2];
  const double top = std::max({rgb[0], rgb[1], rgb[2]});
  // Colours outside the gamut (deep red at low temperatures) lose their negative part.
  for (double& v : rgb) v = std::max(0.0, v / top);
  return rgb;
}

BlackBodyColour BlackBodyRow(int t) {
  const std::array<double, 3> rgb = BlackBodyLinearRgb(1000.0 + 100.0 * t);
  return {ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2])};
}

std::array<BlackBodyColour, kBlackBodyRows> MakeBlackBodyTable() {
  std::array<BlackBodyColour, kBlackBodyRows> table;
  for (int t = 0; t < kBlackBodyRows; ++t) table[t] = BlackBodyRow(t);
  return table;
}

}  // namespace tesk::darv
