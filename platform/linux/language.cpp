// The UI language from the locale, as gettext takes it: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty.
#include "win32api.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr LANGID kJapanese = 0x0411;
constexpr LANGID kEnglishUnitedStates = 0x0409;

}  // namespace

LANGID WINAPI GetUserDefaultUILanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        // "ja", "ja_JP.UTF-8", "ja_JP@...": the language is what comes before "_", "." or "@".
        const std::string_view locale(value);
        const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
        return language == "ja" ? kJapanese : kEnglishUnitedStates;
    }
    return kEnglishUnitedStates;
}
