// The backend's one text codec: UTF-8 (the locale's, so the ANSI code page
// too), UTF-16 (the W functions' and the registry's) and UTF-16LE bytes (how
// Windows stores text values). Malformed input becomes U+FFFD, as Windows does.
#pragma once

#include "win32api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The number that the hexadecimal digits at text[pos] spell, read up to
// maxDigits (at most 8) of them; pos moves past them and digits counts them.
constexpr std::uint32_t TakeHexDigits(std::string_view text, std::size_t& pos, std::size_t maxDigits,
                                      std::size_t& digits) {
    std::uint32_t value = 0;
    digits = 0;
    while (digits < maxDigits && pos < text.size() && HexValue(static_cast<unsigned char>(text[pos])) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(HexValue(static_cast<unsigned char>(text[pos++])));
        ++digits;
    }
    return value;
}

// ASCII letters in one case, every other character as it is: how Wine folds
// registry key names and drive letters, and how launchers' key words compare.
constexpr char32_t AsciiUpper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
constexpr char32_t AsciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The code point of the UTF-8 sequence at text[pos]; pos moves past it.
char32_t DecodeUtf8At(std::string_view text, std::size_t& pos);
void AppendUtf8(char32_t point, std::string& out);
void AppendUtf16(char32_t point, std::u16string& out);

// The program's text (UTF-8) as the W functions and the registry hold it, and back.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view wide);

std::u16string Utf16FromBytes(const std::vector<BYTE>& bytes);
void AppendUtf16Bytes(std::u16string_view text, std::vector<BYTE>& out);

// UTF-8 text as a terminal line shows it without being misled: "\\",
// control characters (line breaks among them), line separators, direction
// overrides and bytes that are no UTF-8 are written as escapes.
std::string Visible(std::string_view text);

// UTF-8 text in lines of at most columns (a CJK character takes two), for a
// window that does not wrap by itself: lines break at spaces and between CJK
// characters, never before closing or after opening punctuation; a word
// longer than a line stays whole. Line breaks in text stay.
std::string Wrapped(std::string_view text, std::size_t columns);
