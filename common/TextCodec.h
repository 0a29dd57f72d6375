// Conversions between the ANSI code page (the A functions' text), UTF-8 (the
// program's own texts) and UTF-16 (the W functions' text).
#pragma once

#include "win32api.h"

#include <string>
#include <string_view>

using WideText = std::basic_string<WCHAR>;

WideText Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(const WideText& wide);
WideText AnsiToWide(std::string_view ansi);
std::string WideToAnsi(const WideText& wide);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
