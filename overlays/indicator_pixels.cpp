#include "overlays/indicator_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace overlays {

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour towards(Colour from, Colour to, double amount) {
    return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
            from.b + (to.b - from.b) * amount};
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

constexpr Colour recordingAccent{255, 39, 76};
constexpr Colour amberAccent{255, 181, 31};
constexpr Colour greenAccent{44, 255, 145};
constexpr Colour rimColour{142, 150, 185};
constexpr double bodyRadius = 14.55;

uint32_t byteOf(double channel) {
    return static_cast<uint32_t>(channel + 0.5);
}

}  // namespace

int indicatorCode(app::UiState state) {
    switch (state) {
    case app::UiState::Preparing:
        return preparingCode;
    case app::UiState::Recording:
        return recordingCode;
    case app::UiState::Saving:
        return savingCode;
    case app::UiState::Idle:
        break;
    }
    return doneCode;
}

void renderIndicator(const IndicatorLook& look, int width, int height, std::span<uint32_t> pixels) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return;
    const double p = std::clamp(look.progress, 0.0, 1.0);
    const double u = height / 30.0;
    const double k = std::max(0.87 * u, 0.6);
    const auto coverage = [k](double distance) { return clamp01(0.5 - distance * k); };
    const double f = std::max(0.0, (width - height) * 0.5 / u);

    double halfLength = 0;
    double glyphX = 0;
    Colour accent = greenAccent;
    switch (look.code) {
    case recordingCode:
        halfLength = f * p;
        glyphX = 1 - f * p;
        accent = recordingAccent;
        break;
    case savingCode:
        halfLength = (1 - p) * f;
        accent = amberAccent;
        break;
    case preparingCode:
        accent = amberAccent;
        break;
    default:
        break;
    }

    // The six bar heights do not depend on the pixel, so they are worked out once.
    double barHeights[6];
    constexpr double stillHeights[6] = {3, 6, 9, 5, 7, 3};
    for (int i = 0; i < 6; ++i) {
        double h = stillHeights[i];
        if (look.blinkPhase != -1) {
            const double amplitude = (i == 0 || i == 5) ? 3 : 7;
            h = 2.2 + amplitude * (0.5 + 0.5 * std::sin(1.67 * i + 0.7853982 * look.blinkPhase));
        }
        if (p < 1) h *= p * (1 + 0.35 * (1 - p) * std::sin(i + 12 * p));
        barHeights[i] = h;
    }
    const double minimumOpacity = look.minimumAlpha / 100.0;

    for (int r = 0; r < height; ++r) {
        const double y = (r + 0.5 - height / 2.0) / u;
        uint32_t* row = pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int c = 0; c < width; ++c) {
            const double x = (c + 0.5 - width / 2.0) / u;
            const double body = std::hypot(std::max(std::abs(x) - halfLength, 0.0), y) - bodyRadius;
            const double b = coverage(body);
            if (b <= 0) {
                row[c] = 0;
                continue;
            }

            const double w = clamp01(0.4 - y / 26);
            Colour colour{5 + 23 * w, 6 + 22 * w, 12 + 28 * w};
            const double rim = clamp01(0.5 + (body + 0.9) * k) * (0.16 - 0.008 * y);
            colour = towards(colour, rimColour, rim);
            const double e = std::hypot(x - glyphX, y);
            colour = towards(colour, accent, 0.23 * clamp01(1 - e / 13));

            double q = 0;
            switch (look.code) {
            case doneCode: {
                const double s1 = std::min(1.0, 3 * p);
                double distance = segmentDistance(x, y, -6.8, 0, -6.8 + 4.8 * s1, 4.7 * s1);
                if (p > 0.33) {
                    const double s2 = std::min(1.0, (p - 0.33) * 1.5);
                    distance = std::min(distance, segmentDistance(x, y, -2, 4.7, -2 + 9 * s2, 4.7 - 10 * s2));
                }
                q = coverage(distance - 1.65);
                break;
            }
            case preparingCode:
            case savingCode:
                if (std::abs(e - 7.6) < 2.6) {
                    const double ring = coverage(std::abs(e - 7.6) - 1.4);
                    const double angle = 6.28 * p;
                    const double h = clamp01(0.5 + 0.09 * (std::cos(angle) * x + std::sin(angle) * y));
                    q = ring * (0.23 + 0.77 * h);
                }
                break;
            case recordingCode:
                if (look.hover) {
                    q = coverage(
                        std::hypot(std::max(std::abs(x - glyphX) - 3, 0.0), std::max(std::abs(y) - 3, 0.0)) -
                        2.3);
                } else {
                    q = std::max(coverage(std::abs(e - 8) - 1.1), coverage(e - 4.65));
                }
                break;
            case gameButtonCode:
                q = std::max(coverage(std::abs(e - 8.7) - 1.1), coverage(e - (look.hover ? 5.8 : 4.65)));
                break;
            default:
                break;
            }
            colour = towards(colour, accent, q);

            if (look.code == recordingCode && p > 0.6 && x > -3) {
                const int i = std::clamp(static_cast<int>(std::floor((x - 8) * 0.25 + 2.5)), 0, 5);
                const double bar =
                    std::hypot(x - 4 * i, std::max(std::abs(y) - barHeights[i] + 1.25, 0.0)) - 1.25;
                const double strength = std::min(1.0, (p - 0.6) * 2.5) * coverage(bar);
                colour = towards(colour, Colour{255, 48 + 17.2 * i, 105 - 13.0 * i}, strength);
            }

            double o = clamp01((std::max({colour.r, colour.g, colour.b}) - 80) / 160);
            o = std::max(o, minimumOpacity) * b;
            row[c] = byteOf(255 * o) << 24 | byteOf(colour.r * o) << 16 | byteOf(colour.g * o) << 8 |
                     byteOf(colour.b * o);
        }
    }
}

int blinkPhase(bool recording, bool animations, bool micLive, uint64_t tickMs) {
    if (!recording || !animations || !micLive) return -1;
    return static_cast<int>(tickMs / 100 % 8);
}

double stateProgress(bool animations, uint32_t startTick, uint32_t nowTick) {
    if (!animations || startTick == 0) return 1;
    // Unsigned difference: the 32-bit tick count may have wrapped since the start.
    const double t = std::min(1.0, static_cast<double>(nowTick - startTick) / stateAnimationMs);
    const double rest = 1 - t;
    return 1 - rest * rest * rest;
}

int roundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

vexa::Size indicatorSize(uint32_t islandScale, float scale) {
    return {roundHalfAway(64.0 * islandScale * scale) / 100, roundHalfAway(30.0 * islandScale * scale) / 100};
}

vexa::Placement indicatorPlacement(const vexa::Rect& workArea, vexa::Size size, float scale,
                                   uint32_t islandPos, uint32_t islandX, uint32_t islandY) {
    const int fx = std::max(0, workArea.width() - size.width);
    const int fy = std::max(0, workArea.height() - size.height);
    const int m = roundHalfAway(14.0 * scale);
    int x = 0, y = 0;
    switch (islandPos) {
    case 0:
        x = fx / 2, y = m;
        break;
    case 1:
        x = m, y = m;
        break;
    case 2:
        x = fx - m, y = m;
        break;
    case 3:
        x = m, y = fy - m;
        break;
    case 4:
        x = fx - m, y = fy - m;
        break;
    default:
        x = mulDiv(static_cast<int>(std::min<uint32_t>(islandX, 1000)), fx, 1000);
        y = mulDiv(static_cast<int>(std::min<uint32_t>(islandY, 1000)), fy, 1000);
        break;
    }
    return {workArea.left + std::clamp(x, 0, fx), workArea.top + std::clamp(y, 0, fy), size.width,
            size.height};
}

bool dragStarted(Point press, Point now, float scale) {
    const int threshold = roundHalfAway(4.0 * scale);
    return std::abs(now.x - press.x) >= threshold || std::abs(now.y - press.y) >= threshold;
}

DragPosition dragPosition(Point cursor, Point press, const vexa::Rect& workArea, vexa::Size size) {
    const int fx = std::max(1, workArea.width() - size.width);
    const int fy = std::max(1, workArea.height() - size.height);
    const int nx = std::clamp(cursor.x - press.x - workArea.left, 0, fx);
    const int ny = std::clamp(cursor.y - press.y - workArea.top, 0, fy);
    return {{workArea.left + nx, workArea.top + ny},
            static_cast<uint32_t>(mulDiv(nx, 1000, fx)),
            static_cast<uint32_t>(mulDiv(ny, 1000, fy))};
}

}  // namespace overlays
