/*
 * Splits the text into words and braces, then walks them with the names of the open blocks and a
 * key that waits for its value. A word is a key when none waits, otherwise a value; an opening
 * brace turns the waiting key into a block name. Folders are picked by their depth under the root
 * and returned only if the blocks balance and the first word names the root.
 */
#include "launchers/steam_vdf.h"

#include "text.h"

#include <algorithm>

namespace {

struct VdfToken {
    enum Kind { Text, Open, Close } kind;
    std::string text;
};

// Nothing, and why in why, when the file is no KeyValues text.
std::optional<std::vector<VdfToken>> VdfTokens(std::string_view text, std::string& why) {
    std::vector<VdfToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // A comment on the last line may have no line break: find then gives npos, and min
            // ends the loop at the text's size.
            i = std::min(text.find('\n', i), text.size());
        } else if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? VdfToken::Open : VdfToken::Close, {}});
            ++i;
        } else if (c == '"') {
            std::string value;
            ++i;
            while (i < text.size() && text[i] != '"') {
                // The character after a backslash is taken here, so an escaped quote does not end
                // the text. Two backslashes, as in C:\\Games, become one.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    value += text[i];
                }
                ++i;
            }
            if (i >= text.size()) {
                why = "a quoted text does not end";
                return std::nullopt;
            }
            ++i;
            tokens.push_back({VdfToken::Text, std::move(value)});
        } else {
            // The first character is no delimiter, since the branches above took those, so at
            // least one is consumed and the outer loop moves on.
            std::string value;
            while (i < text.size() &&
                   std::string_view(" \t\r\n{}\"").find(text[i]) == std::string_view::npos) {
                value += text[i++];
            }
            tokens.push_back({VdfToken::Text, std::move(value)});
        }
    }
    return tokens;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(static_cast<unsigned char>(x)) == AsciiUpper(static_cast<unsigned char>(y));
           });
}

bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::vector<std::string>> SteamLibraries(std::string_view text, std::string& why) {
    const auto tokens = VdfTokens(text, why);
    if (!tokens) return std::nullopt;
    std::vector<std::string> libraries;
    std::vector<std::string> keys;  // the open blocks' names
    std::optional<std::string> key;
    for (const auto& token : *tokens) {
        if (token.kind == VdfToken::Open) {
            if (!key) {
                why = "a block without a name";
                return std::nullopt;
            }
            keys.push_back(std::move(*key));
            key.reset();
        } else if (token.kind == VdfToken::Close) {
            // A key still waiting here is a name without a value.
            if (keys.empty() || key) {
                why = "the blocks do not match";
                return std::nullopt;
            }
            keys.pop_back();
        } else if (!key) {
            key = token.text;
        } else {
            const bool inRoot = !keys.empty() && SameWord(keys.front(), "libraryfolders");
            // In libraryfolders { 0 { path /a } } two names are open when /a arrives, so the depth
            // is 2. In the older form, 1 followed by /b sits at depth 1, where the number test
            // passes over other entries.
            if (inRoot && keys.size() == 2 && SameWord(*key, "path")) libraries.push_back(token.text);
            if (inRoot && keys.size() == 1 && IsNumber(*key)) libraries.push_back(token.text);
            key.reset();
        }
    }
    if (!keys.empty() || key) {
        why = "the file ends inside a block";
        return std::nullopt;
    }
    if (tokens->empty() || !SameWord(tokens->front().text, "libraryfolders")) {
        why = "no \"libraryfolders\" block";
        return std::nullopt;
    }
    return libraries;
}
