/*
 * Each conversion has UTF-16 at one end or passes through it: ToWide and FromWide do the work for
 * a given code page, and the ANSI to UTF-8 pair chains the two.
 */
#include "TextCodec.h"

namespace {

WideText ToWide(UINT codePage, std::string_view text) {
    // Both platform calls reject a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures, the second fills. With an explicit length no closing NUL is
    // counted; a failed measurement, 0, yields empty text.
    const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    WideText wide(static_cast<size_t>(needed > 0 ? needed : 0), WCHAR{});
    if (needed > 0) MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string FromWide(UINT codePage, const WideText& wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
    }
    return text;
}

}  // namespace

WideText Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }
std::string WideToUtf8(const WideText& wide) { return FromWide(CP_UTF8, wide); }
WideText AnsiToWide(std::string_view ansi) { return ToWide(CP_ACP, ansi); }
std::string WideToAnsi(const WideText& wide) { return FromWide(CP_ACP, wide); }
std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }
// Characters the ANSI code page lacks are replaced or approximated, so a round trip may not
// restore the text.
std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }
