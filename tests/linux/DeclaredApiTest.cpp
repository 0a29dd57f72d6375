// The backend's header declares only functions the core calls: any other
// would be code the backend keeps true to Windows for nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = KOLVETX_SOURCE_DIR;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The code without comments, so a name a comment mentions is no call.
// String and character literals are kept whole: "//" may be in one.
std::string WithoutComments(const std::string& text) {
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text.compare(i, 2, "/*") == 0) {
            i = std::min(text.find("*/", i + 2), text.size() - 2) + 2;
            code += ' ';
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            code += text[i++];
            while (i < text.size() && text[i] != quote) {
                if (text[i] == '\\' && i + 1 < text.size()) code += text[i++];
                code += text[i++];
            }
            if (i < text.size()) code += text[i++];
        } else {
            code += text[i++];
        }
    }
    return code;
}

// Every function the header declares, by name.
std::set<std::string> DeclaredFunctions(const std::string& header) {
    static const std::regex declaration(
        R"(^\s*(?:constexpr\s+|inline\s+)*\w+\s*\*?\s+(?:WINAPI\s+)?(\w+)\s*\()");
    std::set<std::string> names;
    std::istringstream lines(WithoutComments(header));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.starts_with('#')) continue;
        if (std::regex_search(line, match, declaration)) names.insert(match[1]);
    }
    return names;
}

bool IsNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether code calls name: the whole name, then an opening bracket; or puts
// it in a table of calls (" = name;"), through which the core calls it.
bool Calls(const std::string& code, const std::string& name) {
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        if (at > 0 && IsNamePart(code[at - 1])) continue;
        std::size_t next = at + name.size();
        while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next])) != 0) ++next;
        if (next < code.size() && code[next] == '(') return true;
        if (next < code.size() && code[next] == ';' && at >= 3 && code.compare(at - 3, 3, " = ") == 0)
            return true;
    }
    return false;
}

TEST(DeclaredApi, EveryFunctionTheBackendDeclaresIsCalledByTheCore) {
    const std::set<std::string> declared =
        DeclaredFunctions(Read(kSource / "platform/linux/include/win32api.h"));
    // The header's own calls, as the core makes them; a parse that finds none would pass anything.
    ASSERT_TRUE(declared.contains("CreateFileA") && declared.contains("MessageBoxW") &&
                declared.contains("PRIMARYLANGID"))
        << testing::PrintToString(declared);

    std::string core;
    for (const char* folder : {"app", "common", "platform/include"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const auto extension = entry.path().extension();
            if (extension == ".cpp" || extension == ".h") core += WithoutComments(Read(entry.path())) + "\n";
        }
    }
    ASSERT_FALSE(core.empty());
    for (const std::string& name : declared) {
        EXPECT_TRUE(Calls(core, name)) << name << " is declared, never called";
    }
}

}  // namespace
