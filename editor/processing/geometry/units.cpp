// The unit layer of the size dialogs: pixels to and from hundredths of an
// inch or centimetre or percent of the source size, the two-decimal number
// format with the local separator, and the number checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry.h"

namespace fotrel {

// One state shared by the conversions and the text routines; the source size, separator and sign
// flag must be set in it before they are called.
UnitState& Units() noexcept
{
    static UnitState state;
    return state;
}

namespace {

int32_t AtLeastOne(int32_t v) noexcept
{
    // Sizes are held at 1 or more, unless the state allows signed values, which pass unchanged.
    return Units().isSigned || v >= 1 ? v : 1;
}

bool IsSeparator(char c) noexcept
{
    return c == '.' || c == Units().decimal;
}

}  // namespace

void UnitFromPixels(int16_t unit, int16_t resolutionUnit, int16_t resolution, int32_t width, int32_t height,
                    int32_t* outWidth, int32_t* outHeight) noexcept
{
    const int32_t r = resolution;
    // f is pixels per unit times 100, converted by 2.54 when the resolution is stored for the
    // other unit. At 72 per inch f is 7200, and 300 pixels become 417, or 4.17 inches.
    int32_t f = r * 100;
    if (unit == UNIT_INCHES && resolutionUnit == 1) f = (r * 25400 + 50) / 100;
    if (unit == UNIT_CM && resolutionUnit == 0) f = (r * 10000 + 127) / 254;
    // A zero or negative resolution would otherwise reach the divisions below.
    if (f < 1) f = 1;
    int32_t w = width, h = height;
    if (unit == UNIT_INCHES || unit == UNIT_CM) {
        w = (width * 10000 + f / 2) / f;
        h = (height * 10000 + f / 2) / f;
    } else if (unit == UNIT_PERCENT) {
        // An unset source size counts as 1, so the percentage can be divided.
        const int32_t W = Units().sourceWidth > 0 ? Units().sourceWidth : 1;
        const int32_t H = Units().sourceHeight > 0 ? Units().sourceHeight : 1;
        w = (width * 100 + W / 2) / W;
        h = (height * 100 + H / 2) / H;
    }
    *outWidth = AtLeastOne(w);
    *outHeight = AtLeastOne(h);
}

void PixelsFromUnit(int16_t unit, int16_t resolutionUnit, int16_t resolution, int32_t width, int32_t height,
                    int32_t* outWidth, int32_t* outHeight) noexcept
{
    const int32_t r = resolution;
    // Here e is whole pixels per unit: 72 per inch gives 28 per centimetre, so 250 hundredths
    // become 70 pixels.
    int32_t e = r;
    if (unit == UNIT_INCHES && resolutionUnit == 1) e = (r * 254 + 50) / 100;
    if (unit == UNIT_CM && resolutionUnit == 0) e = (r * 100 + 127) / 254;
    if (e < 1) e = 1;
    int32_t w = width, h = height;
    if (unit == UNIT_INCHES || unit == UNIT_CM) {
        w = (width * e + 50) / 100;
        h = (height * e + 50) / 100;
    } else if (unit == UNIT_PERCENT) {
        w = (width * Units().sourceWidth + 50) / 100;
        h = (height * Units().sourceHeight + 50) / 100;
    }
    *outWidth = AtLeastOne(w);
    *outHeight = AtLeastOne(h);
}

void HundredthsFormat(int32_t value, char* out) noexcept
{
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest int32_t has no positive counterpart. With a point as
    // separator, -1234 prints as -12.34 and 5 as 0.05.
    const uint32_t v = negative ? 0u - uint32_t(value) : uint32_t(value);
    std::snprintf(out, 16, "%s%lu%c%02lu", negative ? "-" : "", static_cast<unsigned long>(v / 100),
                  Units().decimal, static_cast<unsigned long>(v % 100));
}

// Collects the digits without the separator and reads them as one integer: 12.3 becomes 1230.
// Empty or malformed text gives 0, the same answer as a true zero.
int32_t HundredthsParse(const char* text) noexcept
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    while (*p == '0') ++p;
    if (!*p) return 0;
    // The digits of the integer part, then exactly two of the fraction.
    char digits[16];
    size_t n = 0;
    for (; *p && !IsSeparator(*p); ++p) {
        // Seven integer digits plus two decimals reach at most 999999999, which fits both int32_t
        // and the buffer.
        if (*p < '0' || *p > '9' || n >= 7) return 0;
        digits[n++] = *p;
    }
    int fraction = 0;
    if (*p) {
        ++p;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9') return 0;
            // Decimals after the second must still be digits but are dropped without rounding, so
            // 1.999 gives 199.
            if (fraction < 2) digits[n++] = *p, ++fraction;
        }
    }
    while (fraction < 2) digits[n++] = '0', ++fraction;
    digits[n] = 0;
    const int32_t v = int32_t(std::strtol(digits, nullptr, 10));
    return negative ? -v : v;
}

// Kind 2 admits a single separator, other kinds digits only. A sign or a space fails, and empty
// text passes.
int16_t NumberTextValid(const char* text, int16_t kind) noexcept
{
    int separators = 0;
    for (const char* p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9') continue;
        if (kind == 2 && IsSeparator(*p) && ++separators == 1) continue;
        return 0;
    }
    return 1;
}

// Works in place, so the buffer needs (n - 1) / 3 spare characters: 1234567 grows by two commas.
void ThousandsGroup(char* digits) noexcept
{
    const size_t n = std::strlen(digits);
    if (n <= 3) return;
    const size_t commas = (n - 1) / 3;
    digits[n + commas] = 0;
    // Copying from the right end keeps digits that are still unread from being overwritten.
    size_t from = n, to = n + commas;
    for (size_t k = 0; from > 0; ++k) {
        if (k && k % 3 == 0) digits[--to] = ',';
        digits[--to] = digits[--from];
    }
}

void ByteCountFormat(DWORD bytes, char* out) noexcept
{
    const char* suffix = " bytes";
    if (bytes > 99999) {
        // Rounds to the nearest 1024: 100000 shows as 98 KB, while 99999 still shows as 99,999
        // bytes.
        bytes = (bytes + 512) >> 10;
        suffix = " KB";
    }
    std::snprintf(out, 32, "%lu", static_cast<unsigned long>(bytes));
    ThousandsGroup(out);
    std::strcat(out, suffix);
}

}  // namespace fotrel
