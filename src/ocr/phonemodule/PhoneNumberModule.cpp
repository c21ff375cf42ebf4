/*
 * Converts UTF-16 text to UTF-8 so the phone-number library can scan it, then maps each match's
 * byte offsets back to UTF-16 code units for the caller. utf8Text builds both the bytes and a
 * table from byte offset to UTF-16 position. zandrel_find_phone_numbers runs the library's matcher
 * over those bytes, writes (start, length) pairs up to the caller's capacity and counts every
 * match. Both exported calls catch all exceptions and report failure through their return value.
 */
#include "ocr/phonemodule/PhoneNumberModule.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

// Marks the two entry points with default visibility, so they stay exported from the module even
// when it is built with hidden symbols by default.
#define ZANDREL_MODULE_EXPORT __attribute__((visibility("default")))

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// High surrogates are U+D800 to U+DBFF and low surrogates are U+DC00 to U+DFFF; only a high one
// directly followed by a low one forms a pair.
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Standard UTF-8 encoding: one byte below 0x80, two below 0x800, three below 0x10000, otherwise
// four. For example, U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The library reads UTF-8 and counts bytes. The text in UTF-8, an unpaired surrogate as the
// replacement character, and for each byte offset that starts a character its UTF-16 position
// (the text's end for every other offset and for the end itself).
struct Utf8Text {
    std::string bytes;
    std::vector<int> positions;
};

Utf8Text utf8Text(const char16_t* text, int length)
{
    Utf8Text out;
    std::vector<int> starts;
    for (int i = 0; i < length; ++i) {
        // Before each character, the table grows to the current byte count plus one. The new slots
        // cover the continuation bytes of the previous character and are filled with `length`;
        // this character's start is then recorded. For example, "é1" gives bytes C3 A9 31 and
        // positions [0, 2, 1, 2].
        starts.resize(out.bytes.size() + 1, length);
        starts[out.bytes.size()] = i;
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            // Joins a surrogate pair into one code point of four UTF-8 bytes, and skips the low
            // half.
            appendUtf8(out.bytes, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            // An unpaired surrogate becomes U+FFFD, so one code unit maps to three bytes.
            appendUtf8(out.bytes, isHighSurrogate(c) || isLowSurrogate(c) ? char32_t(0xFFFD) : char32_t(c));
        }
    }
    // Adds the slot for the offset equal to the byte count, so a match that ends at the text's end
    // maps to `length`.
    starts.resize(out.bytes.size() + 1, length);
    out.positions = std::move(starts);
    return out;
}

} // namespace

extern "C" ZANDREL_MODULE_EXPORT int zandrel_find_phone_numbers(const char16_t* text, int length, const char* region,
                                                                int* spans, int capacity)
{
    // Rejects negative sizes, and a null buffer whose size claims it holds data; an empty text may
    // be null.
    if (length < 0 || (text == nullptr && length > 0) || region == nullptr || capacity < 0 ||
        (spans == nullptr && capacity > 0))
        return -1;
    try {
        const Utf8Text utf8 = utf8Text(text, length);
        // Only numbers the library judges valid are matched. The try limit is set as high as an
        // int goes.
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8.bytes, region, PhoneNumberMatcher::VALID,
                                   std::numeric_limits<int>::max());
        PhoneNumberMatch match;
        int found = 0;
        while (matcher.HasNext() && matcher.Next(&match)) {
            // Skips any match whose byte offsets would fall outside the position table.
            if (match.start() < 0 || match.end() < match.start() || size_t(match.end()) > utf8.bytes.size())
                continue;
            const int start = utf8.positions[size_t(match.start())];
            const int end = utf8.positions[size_t(match.end())];
            // Matches past `capacity` are still counted but not written, so a caller can call
            // again with a buffer of the returned size.
            if (found < capacity) {
                spans[2 * found] = start;
                spans[2 * found + 1] = end - start;
            }
            // Stops before the count could overflow an int.
            if (found == std::numeric_limits<int>::max())
                break;
            ++found;
        }
        return found;
    } catch (...) {
        // An exception must not unwind into a caller that may not be C++ at all.
        return -1;
    }
}

// Fetches the set of supported regions on every call and looks the code up in it; an exception
// counts as unsupported.
extern "C" ZANDREL_MODULE_EXPORT int zandrel_phone_region_supported(const char* region)
{
    if (region == nullptr)
        return 0;
    try {
        std::set<std::string> supported;
        PhoneNumberUtil::GetInstance()->GetSupportedRegions(&supported);
        return supported.count(region) > 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
