// Conversions between the driver's UTF-16 and the transcript's UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string Utf8Of(std::wstring_view text);

// Bytes in the system's ANSI code page, as an ANSI program keeps its text.
std::wstring WideOfAnsi(std::string_view text);
