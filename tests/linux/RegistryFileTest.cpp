// Wine's registry text, parsed and written. The value lines are ones Wine 8
// wrote itself (reg add, then wineserver -w), so writing what was read must
// give them back exactly.
#include "wine_registry_file.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

constexpr std::string_view kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

// Each UTF-16 unit becomes two bytes, low byte first, the order value data is stored in. No
// terminator is added, so callers that expect one pass a view that includes it: u"def\0" with
// length 4 gives 8 bytes, the last two zero.
std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
    std::vector<BYTE> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// One value line and the value it must parse to. The test goes both ways, so a row must be in
// exactly the form the writer produces; lines that are only tolerated on reading belong in
// FormCase.
struct LineCase {
    const char* label;
    std::string line;  // as Wine wrote it, newline included
    // Unescaped name; empty for the default value, which the file writes as @.
    std::u16string name;
    DWORD type;
    // Raw bytes as stored, including the text terminator when the line implies one.
    std::vector<BYTE> data;
};

// Test names show the label, not the bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class WineValueLine : public testing::TestWithParam<LineCase> {};

TEST_P(WineValueLine, ParsesToItsValueAndFormatsBackExactly) {
    const LineCase& c = GetParam();
    // The value line comes last, after the #time line, so it is the second line of the only
    // section.
    const std::string text = std::string(kHeader) +
                             "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1797158031\n" +
                             "#time=1dd8aed71ebba72\n" + c.line;
    auto parsed = ParseWineRegistry(text);
    // The streamed std::get runs only when the assertion fails, which is when the variant holds
    // the error; on success it would throw. The ASSERT also has to come before the std::get of the
    // file below.
    ASSERT_TRUE(std::holds_alternative<WineRegistryFile>(parsed))
        << std::get<WineRegistryError>(parsed).reason;
    const auto& file = std::get<WineRegistryFile>(parsed);
    ASSERT_EQ(file.sections.size(), 1u);
    const auto& lines = file.sections[0].lines;
    // The #time line and the value. The key's own head is not counted, and a value wrapped over
    // several rows, as in WrappedBytes, is still one entry.
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[1].value.has_value());
    EXPECT_TRUE(lines[1].value->name == c.name);
    EXPECT_EQ(lines[1].value->type, c.type);
    EXPECT_EQ(lines[1].value->data, c.data);
    // Formats from the parsed value alone, so escapes, wrapping and the final newline must all be
    // rebuilt exactly; the check after it covers the whole file.
    EXPECT_EQ(FormatWineValue(*lines[1].value), c.line);
    EXPECT_EQ(SerializeWineRegistry(file), text);
}

// Bytes 0, 1, 2 and so on; the cast would start over at 0 after 255. Range(100) ends at 0x63, the
// last byte of the WrappedBytes row.
std::vector<BYTE> Range(int count) {
    std::vector<BYTE> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<BYTE>(i));
    return bytes;
}

// Explicit lengths keep the embedded zeros, where a plain literal would stop at the first. An
// escape takes four digits if a hex digit follows (\x00e9a) and fewer otherwise (\xe9z). Text
// gains one implied terminator: "a\0b\0" is four units on file and five in data. Text stored
// without a terminator cannot be quoted, so it is written as hex(1). Wrapping depends on the row's
// width: 21 bytes fit after the 14 characters of "binlong"=hex:, 17 after the 27 of the link's
// opening, and 25 on a continued row.
INSTANTIATE_TEST_SUITE_P(
    WrittenByWine, WineValueLine,
    testing::Values(
        LineCase{"Default", "@=\"def\"\n", u"", REG_SZ, Utf16Bytes(std::u16string_view(u"def\0", 4))},
        LineCase{"Japanese", "\"FOLDER\"=\"D:\\\\\\x30b2\\x30fc\\x30e0\\\\Game\"\n", u"FOLDER", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"D:\\\u30b2\u30fc\u30e0\\Game\0", 12))},
        LineCase{"FourDigitsBeforeAHexDigit", "\"hexnext\"=\"\\x00e9a\\x6f22b1\"\n", u"hexnext", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"\u00e9a\u6f22b1\0", 6))},
        LineCase{"ShortBeforeOtherText", "\"e1\"=\"\\xe9z\"\n", u"e1", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"\u00e9z\0", 3))},
        LineCase{"Surrogates", "\"e4\"=\"\\xd83d\\xde00[]=;#\"\n", u"e4", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"\U0001F600[]=;#\0", 8))},
        LineCase{"ControlCharacters", "\"e3\"=\"a\\tb\\1cd~\"\n", u"e3", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"a\tb\x01"
                                                u"cd~\0",
                                                8))},
        LineCase{"QuotesAndBackslashes", "\"na\\\"me\\\\x\"=\"q\\\"uote\"\n", u"na\"me\\x", REG_SZ,
                 Utf16Bytes(std::u16string_view(u"q\"uote\0", 7))},
        LineCase{"EmptyText", "\"empty\"=\"\"\n", u"empty", REG_SZ, {0, 0}},
        LineCase{"Expandable", "\"exp\"=str(2):\"%PATH%x\"\n", u"exp", REG_EXPAND_SZ,
                 Utf16Bytes(std::u16string_view(u"%PATH%x\0", 8))},
        LineCase{"Multi", "\"multi\"=str(7):\"a\\0b\\0\"\n", u"multi", REG_MULTI_SZ,
                 Utf16Bytes(std::u16string_view(u"a\0b\0\0", 5))},
        LineCase{"Dword", "\"dw\"=dword:80000000\n", u"dw", REG_DWORD, {0, 0, 0, 0x80}},
        LineCase{"NoBytes", "\"bin0\"=hex:\n", u"bin0", REG_BINARY, {}},
        LineCase{"ThreeBytes", "\"bin3\"=hex:0a,0b,0c\n", u"bin3", REG_BINARY, {0x0A, 0x0B, 0x0C}},
        LineCase{"WrappedBytes",
                 "\"binlong\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
                 "  15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,\\\n"
                 "  2e,2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f,40,41,42,43,44,45,46,\\\n"
                 "  47,48,49,4a,4b,4c,4d,4e,4f,50,51,52,53,54,55,56,57,58,59,5a,5b,5c,5d,5e,5f,\\\n"
                 "  60,61,62,63\n",
                 u"binlong", REG_BINARY, Range(100)},
        LineCase{
            "TextWithoutTerminator", "\"open\"=hex(1):44,00,3a,00\n", u"open", REG_SZ, {0x44, 0, 0x3A, 0}},
        LineCase{"Link",
                 "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
                 "  00\n",
                 u"SymbolicLinkValue", 6, Utf16Bytes(u"\\Registry")}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// Mixes lines that carry no value (#class, #link, a comment, blank lines between keys) with
// values, since a rewrite must return them all in place.
TEST(WineRegistryFile, KeepsEveryByteOfWhatItDoesNotChange) {
    const std::string text =
        std::string(kHeader) +
        "\n[Software\\\\Classes\\\\.chm] 1797157979\n#time=1dd8aed52f000d8\n"
        "#class=\"Some class\"\n@=\"chm.file\"\n"
        "; a comment\n"
        "\n[Software\\\\Wow6432Node\\\\Policies] 1797157973\n#time=1dd8aed4f52341e\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n"
        "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\A\\]B \\[x\\]] 1797158059\n"
        "#time=1dd8aed722977c2\n\"x\"=dword:00000010\n";
    auto parsed = ParseWineRegistry(text);
    ASSERT_TRUE(std::holds_alternative<WineRegistryFile>(parsed))
        << std::get<WineRegistryError>(parsed).reason;
    const auto& file = std::get<WineRegistryFile>(parsed);
    EXPECT_TRUE(file.win64);
    ASSERT_EQ(file.sections.size(), 3u);
    EXPECT_TRUE(file.sections[1].link);
    EXPECT_TRUE(file.sections[2].path == u"Software\\Wow6432Node\\Pelquin\\A]B [x]");
    // The head alone: it has no blank line in front, and the stamp is printed as passed in.
    EXPECT_EQ(FormatWineSectionHead(file.sections[2].path, 1797158059),
              "[Software\\\\Wow6432Node\\\\Pelquin\\\\A\\]B \\[x\\]] 1797158059\n");
    // Nothing was changed after parsing, so the output must equal the input byte for byte.
    EXPECT_EQ(SerializeWineRegistry(file), text);
}

struct BrokenCase {
    const char* label;
    std::string text;
    std::size_t line;  // where the fault is, counted from 1
};

// Test names show the label, not the bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.label; }

class BrokenRegistry : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRegistry, IsAnErrorNamingItsLine) {
    auto parsed = ParseWineRegistry(GetParam().text);
    // Must stop the test on failure, because the std::get below throws if the text was parsed as a
    // file.
    ASSERT_TRUE(std::holds_alternative<WineRegistryError>(parsed));
    EXPECT_EQ(std::get<WineRegistryError>(parsed).line, GetParam().line);
}

// The header takes lines 1 to 4: after it, a blank line 5, the key on line 6
// and a value on line 7.
const std::string kKeyLine = "\n[Software\\\\Pelquin] 1700000000\n";

INSTANTIATE_TEST_SUITE_P(Cases, BrokenRegistry,
                         testing::Values(BrokenCase{"Empty", "", 1},
                                         BrokenCase{"OtherHeader", "REGEDIT4\n\n[Software]\n", 1}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

struct IgnoredCase {
    const char* label;
    // May lack the final newline; the test adds it before comparing the output.
    std::string text;
    std::vector<std::pair<std::u16string, DWORD>> values;  // as wine64 "reg query" listed them
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.label; }

class LineWineIgnores : public testing::TestWithParam<IgnoredCase> {};

// Wine loads such a file with a warning for the line: a value whose data it
// cannot read is REG_NONE without data, anything else it cannot read is
// skipped. Every byte stays for a later write.
TEST_P(LineWineIgnores, LoadsAsWineLoadsIt) {
    auto parsed = ParseWineRegistry(GetParam().text);
    ASSERT_TRUE(std::holds_alternative<WineRegistryFile>(parsed))
        << std::get<WineRegistryError>(parsed).reason;
    const auto& file = std::get<WineRegistryFile>(parsed);
    std::vector<std::pair<std::u16string, DWORD>> values;
    for (const auto& section : file.sections) {
        // Values under a key head that could not be read are still in the parsed file so they can
        // be written back, but they belong to no key and must not be listed.
        if (section.malformed) continue;
        for (const auto& line : section.lines) {
            // #time lines and skipped garbage are kept as lines without a value.
            if (!line.value) continue;
            values.emplace_back(line.value->name, line.value->type);
            // Bytes read before the fault must not leak out: hex:00,0g yields no data, not a lone
            // 00.
            if (line.value->type == REG_NONE) {
                EXPECT_TRUE(line.value->data.empty());
            }
        }
    }
    // On failure this prints how many values were found, not the values themselves.
    EXPECT_TRUE(values == GetParam().values) << testing::PrintToString(values.size());
    std::string text = GetParam().text;
    // The serializer ends the last line with a newline even when the input did not, as in
    // NoFinalNewline and CutInsideALine.
    if (!text.ends_with('\n')) text += '\n';
    EXPECT_EQ(SerializeWineRegistry(file), text);
}

// A sound value placed after the bad line. Finding it shows that the fault stayed on its own line,
// for example that an unclosed quote did not swallow the next one.
const std::string kAfter = "\"after\"=\"x\"\n";
const std::pair<std::u16string, DWORD> kAfterValue{u"after", REG_SZ};
// The expected entry for a value whose name was read but whose data was not.
std::pair<std::u16string, DWORD> None(std::u16string name) { return {std::move(name), REG_NONE}; }

// What decides is whether a name and its equals sign were read. If so, bad data leaves a REG_NONE
// value; if not, the line yields nothing. In UnterminatedName the quotes close around a=, and b
// stands where the equals sign should be, so the line is dropped. A blank straight after hex:
// spoils the data, although blanks around later commas and after dword: are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineWineIgnores,
    testing::Values(
        IgnoredCase{"NoFinalNewline",
                    std::string(kHeader) + kKeyLine + "\"FOLDER\"=\"D:\\\\Game\"",
                    {{u"FOLDER", REG_SZ}}},
        IgnoredCase{
            "CutInsideALine", std::string(kHeader) + kKeyLine + "\"FOLDER\"=\"D:\\\\Ga", {None(u"FOLDER")}},
        IgnoredCase{"UnterminatedText",
                    std::string(kHeader) + kKeyLine + "\"FOLDER\"=\"D:\\\\Ga\n" + kAfter,
                    {None(u"FOLDER"), kAfterValue}},
        IgnoredCase{
            "CutInsideWrappedBytes", std::string(kHeader) + kKeyLine + "\"b\"=hex:00,01,\\\n", {None(u"b")}},
        IgnoredCase{"BadByte",
                    std::string(kHeader) + kKeyLine + "\"b\"=hex:00,0g\n" + kAfter,
                    {None(u"b"), kAfterValue}},
        IgnoredCase{"UnknownForm",
                    std::string(kHeader) + kKeyLine + "\"d\"=qword:1\n" + kAfter,
                    {None(u"d"), kAfterValue}},
        IgnoredCase{"Garbage", std::string(kHeader) + kKeyLine + "garbage\n1234\n" + kAfter, {kAfterValue}},
        IgnoredCase{
            "BinaryNoise", std::string(kHeader) + kKeyLine + "\x01\xff\xfe[\"\n" + kAfter, {kAfterValue}},
        IgnoredCase{
            "ValueBeforeAnyKey", std::string(kHeader) + "\"a\"=\"b\"\n" + kKeyLine + kAfter, {kAfterValue}},
        IgnoredCase{
            "UnclosedKeyHidesItsValues",
            std::string(kHeader) + "\n[Software\\\\Pelquin 1700000000\n\"lost\"=\"x\"\n" + kKeyLine + kAfter,
            {kAfterValue}},
        IgnoredCase{"NoEquals", std::string(kHeader) + kKeyLine + "\"a\" \"b\"\n" + kAfter, {kAfterValue}},
        IgnoredCase{
            "UnterminatedName", std::string(kHeader) + kKeyLine + "\"a=\"b\n" + kAfter, {kAfterValue}},
        IgnoredCase{
            "DefaultWithoutEquals", std::string(kHeader) + kKeyLine + "@junk\n" + kAfter, {kAfterValue}},
        IgnoredCase{"BlankOpeningBytes",
                    std::string(kHeader) + kKeyLine + "\"b\"=hex: 01,02\n" + kAfter,
                    {None(u"b"), kAfterValue}},
        IgnoredCase{"CommaOpeningAContinuedLine",
                    std::string(kHeader) + kKeyLine + "\"b\"=hex:01\\\n  ,02\n" + kAfter,
                    {None(u"b"), kAfterValue}},
        IgnoredCase{"TextOfAnotherType",
                    std::string(kHeader) + kKeyLine + "\"s\"=str(4):\"x\"\n" + kAfter,
                    {None(u"s"), kAfterValue}},
        IgnoredCase{"CapitalDword",
                    std::string(kHeader) + kKeyLine + "\"d\"=DWORD:10\n" + kAfter,
                    {None(u"d"), kAfterValue}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// A line that is readable but not in the form the writer would choose, so the test compares the
// parsed value and the whole file, never the line formatted from its value.
struct FormCase {
    const char* label;
    std::string line;  // newline included
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.label; }

class LineFormWineAccepts : public testing::TestWithParam<FormCase> {};

// Each row is what "wine64 reg query" showed for the same line in system.reg.
TEST_P(LineFormWineAccepts, ReadsAsWineReadsIt) {
    const FormCase& c = GetParam();
    const std::string text = std::string(kHeader) + kKeyLine + c.line + "\"after\"=\"x\"\n";
    auto parsed = ParseWineRegistry(text);
    ASSERT_TRUE(std::holds_alternative<WineRegistryFile>(parsed))
        << std::get<WineRegistryError>(parsed).reason;
    const auto& file = std::get<WineRegistryFile>(parsed);
    ASSERT_EQ(file.sections.size(), 1u);
    std::vector<WineRegistryValue> values;
    for (const auto& line : file.sections[0].lines) {
        if (line.value) values.push_back(*line.value);
    }
    // The row's value plus "after", which shows that junk or a continued row did not run into the
    // next line.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0].name == c.name);
    EXPECT_EQ(values[0].type, c.type);
    EXPECT_EQ(values[0].data, c.data);
    EXPECT_TRUE(values[1].name == u"after");
    // An untouched line keeps its original spelling: dword:1 comes back as it was, not padded to
    // eight digits.
    EXPECT_EQ(SerializeWineRegistry(file), text);
}

// Three units, six bytes: 6f 00 6b 00 00 00.
const std::vector<BYTE> kOk = Utf16Bytes(std::u16string_view(u"ok\0", 3));

// A dword is read leniently: blanks, 0x and a minus sign are taken, and reading stops at the first
// other character. With no digits the result is 0, not REG_NONE. Only the low 32 bits stay, so
// 123456789 becomes 0x23456789, stored as 89 67 45 23. Text after a closing quote is ignored,
// including a carriage return, and a trailing comma in hex data adds no byte.
INSTANTIATE_TEST_SUITE_P(
    Forms, LineFormWineAccepts,
    testing::Values(
        FormCase{"LeadingBlanks", "  \"v\"=\"ok\"\n", u"v", REG_SZ, kOk},
        FormCase{"LeadingTab", "\t\"v\"=\"ok\"\n", u"v", REG_SZ, kOk},
        FormCase{"BlanksAroundEquals", "\"v\" \t= \"ok\"\n", u"v", REG_SZ, kOk},
        FormCase{"DefaultWithBlanks", "@ = \"ok\"\n", u"", REG_SZ, kOk},
        FormCase{"StrColon", "\"v\"=str:\"ok\"\n", u"v", REG_SZ, kOk},
        FormCase{"TextThenJunk", "\"v\"=\"ok\" junk\n", u"v", REG_SZ, kOk},
        FormCase{"CarriageReturn", "\"v\"=\"ok\"\r\n", u"v", REG_SZ, kOk},
        FormCase{"DwordShort", "\"v\"=dword:1\n", u"v", REG_DWORD, {1, 0, 0, 0}},
        FormCase{"DwordBlankFirst", "\"v\"=dword: 10\n", u"v", REG_DWORD, {0x10, 0, 0, 0}},
        FormCase{"DwordThenJunk", "\"v\"=dword:10 junk\n", u"v", REG_DWORD, {0x10, 0, 0, 0}},
        FormCase{"DwordNineDigits", "\"v\"=dword:123456789\n", u"v", REG_DWORD, {0x89, 0x67, 0x45, 0x23}},
        FormCase{"DwordHexPrefix", "\"v\"=dword:0x10\n", u"v", REG_DWORD, {0x10, 0, 0, 0}},
        FormCase{"DwordMinus", "\"v\"=dword:-1\n", u"v", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        FormCase{"DwordNoDigits", "\"v\"=dword:zz\n", u"v", REG_DWORD, {0, 0, 0, 0}},
        FormCase{"BytesWithBlanksAroundCommas", "\"v\"=hex:01 , 02\n", u"v", REG_BINARY, {1, 2}},
        FormCase{"BytesOfOneDigit", "\"v\"=hex:1,2\n", u"v", REG_BINARY, {1, 2}},
        FormCase{"BytesWithTrailingComma", "\"v\"=hex:01,02,\n", u"v", REG_BINARY, {1, 2}},
        FormCase{"ContinuedBytes", "\"v\"=hex:01,\\\n    02\n", u"v", REG_BINARY, {1, 2}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST(WineRegistryFile, KeyHeadsAsWineReadsThem) {
    // Leading blanks, no stamp, junk after "]", and empty components.
    const std::string text = std::string(kHeader) +
                             "  [Software\\\\A] 1\n"
                             "[Software\\\\B]\n"
                             "[Software\\\\C] junk\n"
                             "[\\\\Software\\\\D\\\\]1\n";
    auto parsed = ParseWineRegistry(text);
    ASSERT_TRUE(std::holds_alternative<WineRegistryFile>(parsed))
        << std::get<WineRegistryError>(parsed).reason;
    const auto& sections = std::get<WineRegistryFile>(parsed).sections;
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_TRUE(sections[0].path == u"Software\\A");
    EXPECT_TRUE(sections[1].path == u"Software\\B");
    EXPECT_TRUE(sections[2].path == u"Software\\C");
    EXPECT_TRUE(sections[3].path == u"Software\\D");
    EXPECT_EQ(SerializeWineRegistry(std::get<WineRegistryFile>(parsed)), text);
}

// A file cut at any byte is either whole lines Wine could have written or an
// error; it never crashes the parser (run under the sanitizers too).
TEST(WineRegistryFile, EveryTruncationParsesOrFailsCleanly) {
    const std::string text =
        std::string(kHeader) + kKeyLine +
        "#time=1dd8aed71ebba72\n@=\"def\"\n\"j\"=\"\\x30b2\\x30fc\"\n\"d\"=dword:00000010\n"
        "\"b\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n  15,16\n";
    // Runs from the empty text up to and including the full one, so the uncut file is checked as
    // well.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string_view part = std::string_view(text).substr(0, cut);
        auto parsed = ParseWineRegistry(part);
        if (const auto* file = std::get_if<WineRegistryFile>(&parsed)) {
            // A cut in the middle of a line keeps the partial line and gains only the missing
            // newline.
            EXPECT_EQ(SerializeWineRegistry(*file),
                      part.ends_with('\n') ? std::string(part) : std::string(part) + "\n");
        } else {
            // The first line has 23 characters, so a cut at 23, before its newline, must already
            // load; errors are allowed only for shorter cuts.
            EXPECT_LT(cut, std::string_view("WINE REGISTRY Version 2").size())
                << "only a cut header is refused";
        }
    }
}

// Case is folded before comparing: bin0 sorts before FOLDER although the code of F is lower than
// that of b. Paths are compared component by component, so Pelquin\KOLVET comes before Pelquin A;
// as plain strings the order would be reversed, because a blank has a lower code than a backslash.
// This keeps a key's subkeys directly behind it.
TEST(RegistryNames, CompareWithoutRegardToCaseAndParentsFirst) {
    EXPECT_EQ(CompareRegistryNames(u"FOLDER", u"folder"), 0);
    EXPECT_LT(CompareRegistryNames(u"bin0", u"FOLDER"), 0);
    EXPECT_LT(CompareRegistryPaths(u"Software\\Pelquin", u"Software\\Pelquin\\KOLVET"), 0);
    EXPECT_LT(CompareRegistryPaths(u"Software\\Pelquin\\KOLVET", u"Software\\Pelquin A"), 0);
    EXPECT_GT(CompareRegistryPaths(u"software\\wow6432node", u"Software\\Pelquin\\KOLVET"), 0);
}

}  // namespace
