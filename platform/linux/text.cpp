// Text conversion. This backend's ANSI code page is the locale's, which is
// UTF-8 on every system it supports, so CP_ACP and CP_UTF8 are one codec.
// Malformed input becomes U+FFFD, as Windows does without MB_ERR_INVALID_CHARS.
#include "text.h"

#include "errors.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Converts between UTF-8 and UTF-16 by way of whole code points: a decoder turns the input into
// char32_t values, replacing what is malformed, and an encoder writes them in the other form. The
// two Win32 functions check their arguments, run this conversion and leave the buffer rules to
// CopyOut. Raw registry bytes are split into and joined from UTF-16 units separately, without
// judging them. Visible uses the UTF-8 decoder directly, because it also needs the original bytes
// of each character.
constexpr char32_t kReplacement = 0xFFFD;

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    // DecodeUtf8At moves pos forward by at least one byte, malformed or not, so the loop ends.
    for (std::size_t pos = 0; pos < bytes.size();) out.push_back(DecodeUtf8At(bytes, pos));
    return out;
}

std::u32string DecodeUtf16(const WCHAR* wide, std::size_t length) {
    std::u32string out;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = wide[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            // The low half is already used up and must not be read again as a lone surrogate.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only the unpaired unit is replaced; the unit after it is decoded on its own.
            out.push_back(kReplacement);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::u16string EncodeUtf16(const std::u32string& points) {
    std::u16string out;
    for (const char32_t point : points) AppendUtf16(point, out);
    return out;
}

std::string EncodeUtf8(const std::u32string& points) {
    std::string out;
    for (const char32_t point : points) AppendUtf8(point, out);
    return out;
}

// Copies a converted text out as the Win32 conversions do: a size of 0 asks
// for the length, a length of -1 means the input ends at its NUL, included.
template <typename Out>
int CopyOut(const Out& converted, typename Out::value_type* target, int targetSize) {
    const int length = static_cast<int>(converted.size());
    // Only the length is wanted, so target is not touched and may be null.
    if (targetSize == 0) return length;
    // Nothing is written when the text does not fit, not even a part of it.
    if (length > targetSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No NUL is added: the target ends in one only if the converted input included it.
    for (int i = 0; i < length; ++i) target[i] = converted[static_cast<std::size_t>(i)];
    return length;
}

}  // namespace

// Decodes the character at pos and moves pos past it; pos must be below text.size(). The lead byte
// says how many continuation bytes to expect, and a malformed sequence comes back as U+FFFD.
char32_t DecodeUtf8At(std::string_view text, std::size_t& pos) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    int extra = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        // A stray continuation byte or a lead of 0xF8 and above is consumed alone, so decoding
        // resumes at the next byte.
        ++pos;
        return kReplacement;
    }
    int taken = 0;
    // Stops at the first byte that is not a continuation, leaving it for the next call. E2 82 41
    // yields one U+FFFD for the first two bytes, then "A".
    while (taken < extra && pos + 1 + taken < text.size() && (byteAt(pos + 1 + taken) & 0xC0) == 0x80) {
        value = (value << 6) | (byteAt(pos + 1 + taken) & 0x3F);
        ++taken;
    }
    pos += 1 + taken;
    // Each length has a smallest value that needs it. C0 AF would decode to 0x2F, which fits in
    // one byte, so it is refused.
    const bool overlong =
        (extra == 1 && value < 0x80) || (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
    // Surrogates are refused as well: ED A0 80 would give 0xD800, which is no character of its
    // own. The bytes taken are still skipped.
    if (taken < extra || overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

// Puts the point's top bits in the lead byte and six bits in each byte after it: U+20AC becomes E2
// 82 AC. The point is not checked, so it must be at most 0x10FFFF and no surrogate, as the
// decoders here ensure.
void AppendUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// The inverse of the pairing in DecodeUtf16: U+1F600 less 0x10000 is 0xF600, whose upper bits give
// D83D and lower ten DE00.
void AppendUtf16(char32_t point, std::u16string& out) {
    if (point >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(point));
    }
}

std::u16string Utf16FromUtf8(std::string_view text) { return EncodeUtf16(DecodeUtf8(text)); }

std::string Utf8FromUtf16(std::u16string_view wide) {
    return EncodeUtf8(DecodeUtf16(wide.data(), wide.size()));
}

// Reads the low byte of each unit first. An odd last byte is dropped, so 5 bytes give 2 units; NUL
// units are kept.
std::u16string Utf16FromBytes(const std::vector<BYTE>& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return units;
}

// Low byte first, the order Utf16FromBytes reads, added after whatever out already holds.
void AppendUtf16Bytes(std::u16string_view text, std::vector<BYTE>& out) {
    for (const char16_t unit : text) {
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int textBytes, LPWSTR wide, int wideChars) {
    if (!KnownCodePage(codePage) || text == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    // A negative length takes the text's NUL in as well, so the result is terminated and the
    // returned count includes it: "é" gives 2.
    const std::size_t length =
        textBytes < 0 ? std::char_traits<char>::length(text) + 1 : static_cast<std::size_t>(textBytes);
    return CopyOut(Utf16FromUtf8({text, length}), wide, wideChars);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideChars, LPSTR text, int textBytes,
                               LPCSTR, BOOL* usedDefaultChar) {
    if (!KnownCodePage(codePage) || wide == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    // UTF-8 can express every code point, so no default character is ever used.
    if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
    const std::size_t length =
        wideChars < 0 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<std::size_t>(wideChars);
    return CopyOut(Utf8FromUtf16({wide, length}), text, textBytes);
}

namespace {

// Unicode's format characters (general category Cf).
bool IsFormatCharacter(char32_t point) {
    // Each pair is a first and last point, both included.
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    for (const auto& [first, last] : kRanges) {
        if (point >= first && point <= last) return true;
    }
    return false;
}

}  // namespace

// Makes text fit for showing on one line: ordinary characters pass unchanged, while those that
// could mislead a reader, and malformed bytes, become backslash escapes.
std::string Visible(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t point = DecodeUtf8At(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        // U+FFFD can also stand in the text itself, as EF BF BD. Only when the bytes differ did
        // the decoder put it there.
        const bool malformed = point == 0xFFFD && bytes != "\xEF\xBF\xBD";
        // Controls, line and paragraph separators and format characters
        // (direction marks and overrides, zero widths) can move the cursor,
        // reorder what follows or hide a difference: shown escaped.
        const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F) || IsFormatCharacter(point) ||
                             point == 0x2028 || point == 0x2029;
        // Doubled so that a backslash followed by "n" in the text cannot be taken for an escaped
        // newline.
        if (point == '\\') {
            out += "\\\\";
        } else if (point == '\n') {
            out += "\\n";
        } else if (point == '\t') {
            out += "\\t";
        } else if (point == '\r') {
            out += "\\r";
        } else if (malformed || (control && point < 0x80)) {
            // Malformed bytes are shown as they came, not as U+FFFD: a lone FF becomes "\xFF", and
            // the escape control "\x1B".
            for (const char byte : bytes) {
                static constexpr char kDigits[] = "0123456789ABCDEF";
                const auto value = static_cast<unsigned char>(byte);
                out += std::string("\\x") + kDigits[value >> 4] + kDigits[value & 0xF];
            }
        } else if (control) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
            out += escaped;
        } else {
            out += bytes;
        }
    }
    return out;
}

namespace {

// How many columns a fixed-width font gives the character: two for the
// East Asian wide and full-width ranges, one otherwise.
std::size_t ColumnsOf(char32_t point) {
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0x303E) ||
                      (point >= 0x3041 && point <= 0xA4CF) || (point >= 0xAC00 && point <= 0xD7A3) ||
                      (point >= 0xF900 && point <= 0xFAFF) || (point >= 0xFE30 && point <= 0xFE4F) ||
                      (point >= 0xFF00 && point <= 0xFF60) || (point >= 0xFFE0 && point <= 0xFFE6) ||
                      (point >= 0x20000 && point <= 0x3FFFD);
    return wide ? 2 : 1;
}

// Japanese rules for where a line may not start or end.
bool OpensPhrase(char32_t point) {
    return std::u32string_view(U"「『（(［[｛{〈《【\"").find(point) != std::u32string_view::npos;
}
bool ClosesPhrase(char32_t point) {
    return std::u32string_view(
               U"、。，．・：；？！ー」』）)］]｝}〉》】ぁぃぅぇぉっゃゅょァィゥェォッャュョ:;,.!?")
               .find(point) != std::u32string_view::npos;
}

// One line of text (no line break in it) wrapped.
void AppendWrappedLine(std::string_view line, std::size_t columns, std::string& out) {
    // The units no break falls inside: a run of characters other than spaces
    // with no CJK character in it, or one CJK character with the punctuation
    // held to it, and the spaces before it.
    struct Unit {
        std::string bytes;
        std::size_t columns = 0;
        std::size_t spacesBefore = 0;
    };
    std::vector<Unit> units;
    std::size_t spaces = 0;
    char32_t last = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t start = pos;
        const char32_t point = DecodeUtf8At(line, pos);
        const std::string_view bytes = line.substr(start, pos - start);
        if (point == ' ') {
            ++spaces;
            continue;
        }
        const bool wide = ColumnsOf(point) == 2;
        const bool joins = !units.empty() && spaces == 0 &&
                           ((!wide && ColumnsOf(last) == 1) || ClosesPhrase(point) || OpensPhrase(last));
        if (joins) {
            units.back().bytes += bytes;
            units.back().columns += ColumnsOf(point);
        } else {
            units.push_back({std::string(bytes), ColumnsOf(point), spaces});
        }
        last = point;
        spaces = 0;
    }
    std::size_t used = 0;
    for (const Unit& unit : units) {
        // Spaces inside a line stay as they are (a name may hold two); at a break they go.
        const std::size_t gap = used > 0 ? unit.spacesBefore : 0;
        if (used > 0 && used + gap + unit.columns > columns) {
            out += '\n';
            used = 0;
        } else {
            out.append(gap, ' ');
            used += gap;
        }
        out += unit.bytes;
        used += unit.columns;
    }
}

}  // namespace

std::string Wrapped(std::string_view text, std::size_t columns) {
    std::string out;
    while (true) {
        const auto end = text.find('\n');
        AppendWrappedLine(text.substr(0, end), columns, out);
        if (end == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(end + 1);
    }
}
