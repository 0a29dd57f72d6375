// The backend's one text codec: UTF-8 (the locale's, so the ANSI code page
// too), UTF-16 (the W functions' and the registry's) and UTF-16LE bytes (how
// Windows stores text values). Malformed input becomes U+FFFD, as Windows does.
#pragma once

#include "win32api.h"

#include <string>
#include <string_view>
#include <vector>

// The code point of the UTF-8 sequence at text[pos]; pos moves past it.
char32_t DecodeUtf8At(std::string_view text, std::size_t& pos);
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
