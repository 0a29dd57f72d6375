/*
 * Turns a Windows error code into one trimmed line of UTF-8, fetched as UTF-16 so that the ANSI
 * code page cannot lose characters.
 */
#include "SystemErrorText.h"

#include "TextCodec.h"

#include <array>

std::string SystemErrorMessage(DWORD code) {
    std::array<WCHAR, 512> buffer{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    // A failed look-up gives length 0, so the text stays empty and ends as "Unknown error".
    WideText text(buffer.data(), length);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
        text.pop_back();
    }
    std::string description = WideToUtf8(text);
    if (description.empty()) description = "Unknown error";
    return description;
}

std::string DescribeSystemError(DWORD code) {
    return SystemErrorMessage(code) + " (error " + std::to_string(code) + ")";
}
