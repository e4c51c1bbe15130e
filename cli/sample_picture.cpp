#include "sample_picture.h"

#include <cmath>

Picture make_sample_picture(int side) {
    Picture p = make_picture(side, side);
    const double s = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double u = x / s, v = y / s;
            // Background: a diagonal colour gradient.
            Rgb c{uint8_t(40 + 120 * u), uint8_t(30 + 90 * v), uint8_t(110 + 100 * (1 - u) * v)};
            // A disc.
            const double dx = u - 0.3, dy = v - 0.32;
            if (dx * dx + dy * dy < 0.03) c = {235, 200, 60};
            // A tilted rectangle.
            const double ru = 0.8 * (u - 0.68) + 0.6 * (v - 0.3), rv = -0.6 * (u - 0.68) + 0.8 * (v - 0.3);
            if (std::fabs(ru) < 0.16 && std::fabs(rv) < 0.07) c = {60, 190, 120};
            // Fine vertical stripes, period 4 pixels.
            if (v > 0.62 && v < 0.9 && u > 0.08 && u < 0.45) c = (x / 2) % 2 ? Rgb{250, 250, 250} : Rgb{20, 20, 20};
            // Diagonal stripes, period 8 pixels, in red.
            if (v > 0.58 && u > 0.55 && u < 0.93) c.r = ((x + y) / 4) % 2 ? 230 : 40;
            // A ring of checkerboard, period 2 pixels, in blue.
            const double ex = u - 0.74, ey = v - 0.78;
            const double r2 = ex * ex + ey * ey;
            if (r2 > 0.004 && r2 < 0.012) c.b = (x + y) % 2 ? 255 : 0;
            p.at(x, y) = c;
        }
    }
    return p;
}
