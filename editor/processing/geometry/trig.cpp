// Whole-degree trigonometry in 2.14 fixed point, the corner arithmetic of
// turned rectangles and the cursor that suits a turned handle.
#include <algorithm>
#include <cstdlib>

#include "geometry.h"

namespace fotrel {

// Sines of 0 to 90 degrees times 16384, so entry 30 holds 8192 for one half. SinDeg and CosDeg
// fold other angles into this quadrant and put the sign back.
const int16_t SinTable[91] = {
    0, 286, 572, 857, 1143, 1428, 1713, 1997, 2280, 2563,
    2845, 3126, 3406, 3686, 3964, 4240, 4516, 4790, 5063, 5334,
    5604, 5872, 6138, 6402, 6664, 6924, 7182, 7438, 7692, 7943,
    8192, 8438, 8682, 8923, 9162, 9397, 9630, 9860, 10087, 10311,
    10531, 10749, 10963, 11174, 11381, 11585, 11786, 11982, 12176, 12365,
    12551, 12733, 12911, 13085, 13255, 13421, 13583, 13741, 13894, 14044,
    14189, 14330, 14466, 14598, 14726, 14849, 14968, 15082, 15191, 15296,
    15396, 15491, 15582, 15668, 15749, 15826, 15897, 15964, 16026, 16083,
    16135, 16182, 16225, 16262, 16294, 16322, 16344, 16362, 16374, 16382,
    16384,
};

// Has to rise strictly, since AtanTableLookup halves its way through it. It stops at 45 degrees
// because RotateVectorAngle mirrors steeper slopes.
const int16_t TanTable[46] = {
    0, 286, 572, 859, 1146, 1433, 1722, 2012, 2303, 2595,
    2889, 3185, 3483, 3783, 4085, 4390, 4698, 5009, 5323, 5641,
    5963, 6289, 6620, 6955, 7295, 7640, 7991, 8348, 8712, 9082,
    9459, 9845, 10238, 10640, 11051, 11472, 11904, 12346, 12801, 13268,
    13748, 14242, 14752, 15278, 15822, 16384,
};

namespace {

// The result lies above -180 and up to 180, so -180 becomes 180 and the folded table index stays
// within 0 to 90.
int16_t Reduce(int a) noexcept
{
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    return int16_t(a);
}

}  // namespace

int16_t SinDeg(int16_t angle) noexcept
{
    const int a = Reduce(angle);
    int m = std::abs(a);
    if (m > 90) m = 180 - m;
    return int16_t(a < 0 ? -SinTable[m] : SinTable[m]);
}

int16_t CosDeg(int16_t angle) noexcept
{
    int m = std::abs(int(Reduce(angle)));
    int sign = 1;
    if (m > 90) {
        sign = -1;
        m = 180 - m;
    }
    // Cosine is read as the sine of the complement: 120 folds to 60 with sign -1, takes entry 30
    // and gives -8192.
    return int16_t(sign * SinTable[90 - m]);
}

int16_t AtanTableLookup(int32_t t) noexcept
{
    if (t <= 0) return 0;
    if (t >= TanTable[45]) return 45;
    int lo = 0, hi = 45;
    // Throughout the loop t lies strictly between entries lo and hi; the two early returns above
    // make that true at the start.
    while (hi - lo > 1) {
        const int mid = (lo + hi) >> 1;
        if (TanTable[mid] == t) return int16_t(mid);
        if (TanTable[mid] < t)
            lo = mid;
        else
            hi = mid;
    }
    // Takes the nearer degree, the higher one on a tie: 429 is 143 from both 286 and 572 and gives
    // 2.
    return int16_t(t - TanTable[lo] >= TanTable[hi] - t ? hi : lo);
}

int16_t RotateVectorAngle(int16_t cx, int16_t cy, POINT p) noexcept
{
    const int32_t dx = int32_t(p.x) - cx, dy = int32_t(p.y) - cy;
    // The axes are answered first, so coincident points give 0 and the division below never meets
    // a zero.
    if (dy == 0) return int16_t(dx >= 0 ? 0 : -180);
    if (dx == 0) return int16_t(dy > 0 ? 90 : -90);
    const int32_t a = std::abs(dx), b = std::abs(dy);
    // Smaller over larger keeps the ratio within the table. For dx 10, dy 20 it is 8192, which
    // looks up as 27 and is mirrored to 63.
    int t = AtanTableLookup((std::min(a, b) * 16384) / std::max(a, b));
    if (b > a) t = 90 - t;
    if (dx >= 0 && dy < 0) return int16_t(-t);
    if (dx < 0 && dy >= 0) return int16_t(180 - t);
    if (dx < 0 && dy < 0) return int16_t(t - 180);
    return int16_t(t);
}

void RotateCorners(const RECT& rect, POINT* out, int16_t cx, int16_t cy, int16_t angle) noexcept
{
    out[0] = {rect.left, rect.top};
    out[1] = {rect.right, rect.top};
    out[2] = {rect.right, rect.bottom};
    out[3] = {rect.left, rect.bottom};
    if (angle == 0) return;
    // With y growing downwards a positive angle turns clockwise: at 90 degrees the offset (10, 0)
    // becomes (0, 10). The shift by 14 removes the table scale.
    const int32_t s = SinDeg(angle), c = CosDeg(angle);
    for (int k = 0; k < 4; ++k) {
        const int32_t dx = int32_t(out[k].x) - cx, dy = int32_t(out[k].y) - cy;
        out[k].x = int16_t(cx + ((c * dx - s * dy) >> 14));
        out[k].y = int16_t(cy + ((c * dy + s * dx) >> 14));
    }
}

void RotatedBounds(const RECT& rect, const POINT* corners, RECT* out, int16_t angle) noexcept
{
    const bool square = rect.bottom - rect.top == rect.right - rect.left;
    // These turns map the rectangle onto itself if the centre is its own middle, so it is returned
    // without the rounding of the corners.
    if (angle == 0 || angle == 180 || angle == -180 || ((angle == 90 || angle == -90) && square)) {
        *out = rect;
        return;
    }
    RECT r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int k = 1; k < 4; ++k) {
        r.left = std::min(r.left, corners[k].x);
        r.right = std::max(r.right, corners[k].x);
        r.top = std::min(r.top, corners[k].y);
        r.bottom = std::max(r.bottom, corners[k].y);
    }
    *out = r;
}

int16_t RotateCursorIndex(int16_t angle) noexcept
{
    int a = angle;
    // A two-headed cursor looks the same after a half turn, so 100 becomes -80 and gives 1. One
    // step suffices for angles within 270 either way.
    if (a > 90) a -= 180;
    if (a < -90) a += 180;
    if (a >= -22 && a <= 22) return 0;
    if (a > 67 || a < -67) return 1;
    return int16_t(a > 0 ? 2 : 3);
}

}  // namespace fotrel
