/*
 * Builds test rounds, each made of one fragment of Wine's system.reg with a FOLDER value and a
 * list of cases, each case being a file tree that value may or may not lead to. MakeRound draws a
 * round from a seed: first the folder names, the way FOLDER reaches them and the registry text,
 * then one tree per case, then the later variations. MakeCoveringSet draws nothing from a caller's
 * seed; it picks choices greedily until the pairs of dimension values are held, and CoveringRound
 * turns each choice into a round. Both rest on the local generator, so the order and number of
 * draws decide the output: a draw added, dropped or moved changes what follows it for the same
 * seed.
 */
#include "DifferentialCases.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace {

// splitmix64: the same numbers from a seed on every machine and library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // An n of 0 gives 0 and leaves the state alone, so such a call does not shift the draws after
    // it; any other n costs one draw.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
    // Costs one draw whatever the percentage: 0 is never true and 100 is always true, since
    // Below(100) gives 0 to 99.
    bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
    template <typename T>
    const T& Pick(std::span<const T> items) {
        // The span must not be empty: Below(0) gives 0, and items[0] would then be read from
        // nothing.
        return items[Below(items.size())];
    }
    // An index drawn by weight.
    std::size_t Weighted(std::span<const int> weights) {
        int total = 0;
        for (const int w : weights) total += w;
        // With weights {6, 79, 15} the total is 100. A roll of 50 is not below 6, becomes 44, and
        // 44 is below 79, so index 1 is returned. The weights need not add up to 100, as the roll
        // is drawn from their own sum.
        auto roll = static_cast<int>(Below(static_cast<std::size_t>(total)));
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (roll < weights[i]) return i;
            roll -= weights[i];
        }
        // With a positive total the loop has already returned; this is reached when the weights
        // add up to 0, and gives the last index.
        return weights.size() - 1;
    }

private:
    std::uint64_t state_;
};

// Names Windows takes for one another, or nearly: case pairs in and beyond
// ASCII (where upper and lower case folding part ways), names Win32 trims,
// and near misses (a code page's best fit, a combining accent).
const std::vector<std::vector<std::string>> kNameGroups = {
    {"Game", "GAME", "game", "gAmE", "Game.", "Game ", "Game..", "GAME. "},
    {"über", "Über", "ÜBER", "uber", "Uber"},
    {"café", "CAFÉ", "Café", "cafe", "CAFE", "cafe\u0301"},
    {"σίσυφος", "ΣΊΣΥΦΟΣ", "Σίσυφοσ", "σίσυφοσ"},
    {"\u212Aelvin", "kelvin", "Kelvin", "KELVIN"},
    {"\u017Fave", "save", "SAVE", "Save"},
    {"straße", "STRASSE", "strasse", "STRA\u1E9EE"},
    {"\u0131i", "II", "Ii", "\u0130i", "ii", "\u0130\u0131"},
    {"\u01C5x", "\u01C4X", "\u01C6x", "DZx"},
    {"ａｂｃ", "ＡＢＣ", "abc", "ABC"},
    {"セーブ", "ｾｰﾌﾞ", "せーぶ"},
    {"Жук", "ЖУК", "жук"},
    {"Ꭰx", "ꭰx", "ᏸx", "ᏰX"},
    {"R&D <old>", "r&d <OLD>"},
    {"a*b", "A*B", "a?b"},
    {"CON", "con", "Con.txt"},
    {"x:y", "X:Y"},
    {"trail\\", "trail"},
};
// The first entry is the spelling BuildLevels favours for this level, so it has to stay the plain
// one. The names must differ from one another, as DiskNames draws until it finds a second.
const std::vector<std::string> kSaveFolderNames = {"sav", "SAV", "Sav", "sav.", "sAV"};
// As with the folder names, the first entry is the favoured spelling. VaryLater finds saves by the
// beginnings "sav0100.", "SAV0100." and "Sav0100.", so a name that starts otherwise must be added
// there too.
const std::vector<std::string> kSaveFileNames = {"sav0100.bin",  "SAV0100.BIN",  "Sav0100.bin",
                                                 "sav0100.bin.", "sav0100.bin ", "sav0100.BIN"};
// The sizes cluster one below, at and one above 608 and 992, the bounds of the range RandomBytes
// sometimes fills with 0xFF.
const std::vector<std::size_t> kSizes = {0, 1, 100, 607, 608, 609, 991, 992, 993, 1024, 4096, 5000};
// Texts for an entry's DOS attributes, mixing plain hexadecimal numbers with edge forms: a
// trailing space, no prefix, a capital X, a prefix without digits and digits that are not
// hexadecimal.
const std::vector<std::string> kDosAttributes = {"0x1",    "0x2",  "0x4",  "0x6",  "0x20",  "0x21", "0x22",
                                                 "0x24",   "0x10", "0x2 ", "2",    "0X2",   "0x",   "0xzz",
                                                 "0x0002", "0x12", "0x26", "0x80", "0x2000"};

// Gives the comma-separated pairs that follow "hex:" in system.reg, so {7, 0} becomes "07,00". No
// bytes give an empty text, with no stray comma.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        text += (i == 0 ? "" : ",") + std::string(buffer);
    }
    return text;
}

// Decodes by the lead byte alone and checks nothing, which suits the well-formed literals used
// here. "é" is C3 A9: C3 & 1F is 3, shifted by six bits and joined with 29 it makes E9.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t point = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            point = c & 0x07, length = 4;
        } else if (c >= 0xE0) {
            point = c & 0x0F, length = 3;
        } else if (c >= 0xC0) {
            point = c & 0x1F, length = 2;
        }
        // The second test stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        // Code points beyond 16 bits become a surrogate pair. For U+1F600 the rest is F600, whose
        // upper bits 3D give D83D and whose lower ten bits 200 give DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }
    return out;
}

// A string as Wine writes it in system.reg: \x escapes beyond ASCII, or, drawn
// at random, the characters in UTF-8.
std::string RegString(const std::string& utf8, bool escapes) {
    std::string out = "\"";
    if (!escapes) {
        for (const char c : utf8) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    // Working in UTF-16 units rather than code points makes a character beyond 16 bits come out as
    // two \x escapes, one for each surrogate.
    for (const char16_t u : Utf16(utf8)) {
        if (u == u'\\' || u == u'"') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // A backslash, an x, four digits and the closing NUL take seven of the eight
            // characters; a 16-bit unit never needs more than four digits. "é" is written \x00e9.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%04x", static_cast<unsigned>(u));
            out += buffer;
        }
    }
    return out + "\"";
}

// Low byte first, as Windows stores UTF-16: "A" gives 41 00, and with the terminator 41 00 00 00.
std::vector<std::uint8_t> Utf16Bytes(const std::string& utf8, bool terminator) {
    std::vector<std::uint8_t> bytes;
    std::u16string units = Utf16(utf8);
    if (terminator) units.push_back(0);
    for (const char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

// Relies on Wine's usual drive Z:, which stands for the Linux root, so the path given should be
// absolute: /tmp/r becomes Z:\tmp\r.
std::string WindowsForm(const std::string& linuxPath) {
    std::string out = "Z:";
    for (const char c : linuxPath) out += c == '/' ? '\\' : c;
    return out;
}

// The decimal text of bytes read last first as one hexadecimal number, as a
// 32-bit signed integer; what a REG_DWORD of any length reads as when it fits.
std::string DwordText(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        // Tested before the shift: a value above FFFFFF would pass 32 bits once eight more are
        // added. Zero bytes at the end are read first and add nothing, so eight bytes can still
        // fit. {7, 0, 0} gives "7", four bytes of FF give "-1" and no bytes give "0".
        if (value > 0xFFFFFFFFULL >> 8) return "overflow";
        value = (value << 8) | bytes[i - 1];
    }
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// Carries the name groups from MakeRound down to BuildLevels. groups[i] belongs to spelled[i],
// which travels beside the plan, so the two must grow and be replaced together.
struct FolderPlan {
    std::vector<std::vector<std::string>> groups;  // per component below the root: names it may have on disk
    std::string folderText;                        // FOLDER as stored
    std::string summary;
};

// Each byte costs a draw, so the size asked for also decides where the generator stands
// afterwards.
std::vector<std::uint8_t> RandomBytes(Rng& rng, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.Next());
    // The size test comes first for two reasons: the fill runs up to byte 992 and needs that many,
    // and shorter files cost no extra draw.
    if (size > 991 && rng.Chance(10)) std::fill(bytes.begin() + 608, bytes.begin() + 992, 0xFF);
    return bytes;
}

// Puts one save into the tree in one of eight shapes, with optional attributes and a read-only
// mark. What the entry needs, such as a link's target, goes into the tree before the entry itself.
void AddSave(Rng& rng, const std::string& path, std::vector<TreeEntry>& tree, std::string& summary) {
    // The position of a weight is the case number in the switch below. The weights add up to 100,
    // so 86 means that share of plain files.
    static constexpr std::array<int, 8> kKinds = {86, 3, 3, 2, 2, 1, 1, 2};
    const std::size_t kind = rng.Weighted(kKinds);
    TreeEntry entry;
    entry.path = path;
    // Drawn before the kind is looked at, so shapes without contents use up these draws as well.
    const std::size_t size = rng.Chance(75) ? rng.Pick(std::span(kSizes)) : rng.Below(40000);
    switch (kind) {
        case 0:
            entry.bytes = RandomBytes(rng, size);
            summary += " file(" + std::to_string(size) + ")";
            break;
        case 1:
            entry.kind = TreeEntry::Kind::Folder;
            summary += " folder";
            break;
        case 2:
        case 6: {
            // The name comes from the tree's present size. The tree only grows while saves are
            // added, so two targets in one case cannot get the same name.
            TreeEntry target =
                TreeEntry::File("t/" + std::to_string(tree.size()) + ".bin", RandomBytes(rng, size));
            if (kind == 6) {
                // The random bytes were drawn already and are dropped here, which turns the target
                // into an empty folder.
                target.kind = TreeEntry::Kind::Folder;
                target.bytes.clear();
            }
            // Added anew for each such link, so a tree may list "t" more than once.
            tree.push_back(TreeEntry::Folder("t"));
            tree.push_back(target);
            entry.kind = TreeEntry::Kind::Link;
            entry.linkTarget = "@root/" + target.path;
            summary += kind == 6 ? " link-to-folder" : " link(" + std::to_string(size) + ")";
            break;
        }
        case 3:
            entry.kind = TreeEntry::Kind::Link;
            entry.linkTarget = "missing.bin";
            summary += " dangling-link";
            break;
        case 4:
            entry.kind = TreeEntry::Kind::Fifo;
            summary += " fifo";
            break;
        // The target is the link's own last name, taken relative to its folder, so following it
        // leads back to the link.
        case 5:
            entry.kind = TreeEntry::Kind::Link;
            entry.linkTarget = path.substr(path.rfind('/') + 1);
            summary += " self-link";
            break;
        default:
            // At least 992 bytes and at most 3991, so this shape always has the whole range
            // RandomBytes may fill with 0xFF.
            entry.bytes = RandomBytes(rng, 992 + rng.Below(3000));
            summary += " file(" + std::to_string(entry.bytes.size()) + ")";
            break;
    }
    // Applies to whatever shape was drawn, links and fifos included; the read-only mark below is
    // for plain files alone.
    if (rng.Chance(25)) {
        entry.dosAttributes = rng.Pick(std::span(kDosAttributes));
        summary += " attr=" + entry.dosAttributes;
    }
    if (entry.kind == TreeEntry::Kind::File && rng.Chance(8)) {
        entry.readOnly = true;
        summary += " read-only";
    }
    tree.push_back(entry);
}

// Disk names for one level: none, one, or two that Windows may take for one
// another.
std::vector<std::string> DiskNames(Rng& rng, const std::vector<std::string>& group,
                                   const std::string& spelled) {
    // The position is the number of names: none for 6 in 100, one for 79, two for 15.
    static constexpr std::array<int, 3> kCounts = {6, 79, 15};
    const std::size_t count = rng.Weighted(kCounts);
    std::vector<std::string> names;
    if (count == 0) return names;
    names.push_back(rng.Chance(50) ? spelled : rng.Pick(std::span(group)));
    // A draw that repeats the first name is thrown away and drawn again, so the group must hold
    // two different names for this to end. The size test covers groups of one, such as the number
    // MakeRound puts in the plan.
    while (names.size() < count && group.size() > 1) {
        const std::string& other = rng.Pick(std::span(group));
        if (std::find(names.begin(), names.end(), other) == names.end()) names.push_back(other);
    }
    return names;
}

// Walks down one level per call. With two folders in the plan, levels 0 and 1 take their names
// from it, level 2 is the save's folder and level 3 the save itself. Every name chosen at a level
// gets a subtree of its own, drawn separately, so two names on two levels can lead to four places.
void BuildLevels(Rng& rng, const FolderPlan& plan, const std::vector<std::string>& spelled, std::size_t level,
                 const std::string& at, std::vector<TreeEntry>& tree, std::string& summary) {
    const std::size_t folders = plan.groups.size();
    if (level <= folders) {
        const auto& group = level < folders ? plan.groups[level] : kSaveFolderNames;
        const std::string& spelling = level < folders ? spelled[level] : kSaveFolderNames[0];
        const auto names = DiskNames(rng, group, spelling);
        // With no name here the loop below does not run, so the branch ends and nothing deeper is
        // created under it.
        if (names.empty()) summary += " [no " + spelling + "]";
        for (const auto& name : names) {
            const std::string path = at.empty() ? name : at + "/" + name;
            TreeEntry folder = TreeEntry::Folder(path);
            if (rng.Chance(5)) folder.dosAttributes = "0x2";
            tree.push_back(folder);
            summary += " " + name + "/" + (folder.dosAttributes.empty() ? "" : "(hidden)");
            BuildLevels(rng, plan, spelled, level + 1, path, tree, summary);
        }
        return;
    }
    const auto names = DiskNames(rng, kSaveFileNames, kSaveFileNames[0]);
    if (names.empty()) summary += " [no save]";
    for (const auto& name : names) {
        summary += " " + name + ":";
        AddSave(rng, at + "/" + name, tree, summary);
    }
}

// Later dimensions draw from a second generator of the seed, so the cases of
// the first one (and the seeds in the test's table) stay as they were.
constexpr std::uint64_t kLaterDimensions = 0x5EEDF023;

// Look-alikes that Wine keeps apart from the letter they resemble (it upper-cases
// a letter only where the lower case leads back to it).
const std::vector<std::pair<std::string, std::string>> kFalseTwins = {
    {"s", "\u017F"},      {"S", "\u017F"},      {"i", "\u0131"}, {"I", "\u0131"}, {"I", "\u0130"},
    {"\u03C3", "\u03C2"}, {"\u03A3", "\u03C2"}, {"b", "\u03D0"}, {"B", "\u03D0"}};
// Micro sign and title-case DZ beside the letters they fold to elsewhere.
const std::vector<std::vector<std::string>> kLaterNameGroups = {
    {"\u00B5x", "\u039Cx", "\u03BCx", "\u039CX"},
    {"\u01F2x", "\u01F1X", "\u01F3x", "\u01F1x", "DZx"},
};
// Edge texts for the attribute. The one with an embedded NUL passes its length of 5, since a plain
// literal would end at the NUL, and is split in two so that the digit 1 is not read as part of the
// octal escape. The padded pair is 64 and 65 characters long.
const std::vector<std::string> kLaterDosAttributes = {"0x2x",
                                                      "0x2\n",
                                                      " 0x2",
                                                      "0x+2",
                                                      "0x0x2",
                                                      "0xA",
                                                      std::string("0x2\0"
                                                                  "1",
                                                                  5),
                                                      "0x8000000000000000",
                                                      "0x" + std::string(61, '0') + "2",
                                                      "0x" + std::string(62, '0') + "2",
                                                      "0X2",
                                                      "0x2 "};

// Renames the entry at path (and everything below it) to name.
void Rename(std::vector<TreeEntry>& tree, const std::string& path, const std::string& name) {
    // For a path without a slash rfind gives npos, and adding 1 wraps to 0, so the prefix is empty
    // and the new name stands alone. "Game/sav" renamed to "SAV" becomes "Game/SAV".
    const std::string renamed = path.substr(0, path.rfind('/') + 1) + name;
    // Entries are rewritten while path is still being compared, so path and name must not refer to
    // strings inside the tree; callers pass copies. Only paths change, link targets stay as they
    // are.
    for (TreeEntry& entry : tree) {
        if (entry.path == path) {
            // The slash in the next test keeps a neighbour that merely begins with the same
            // letters from being renamed along with the folder.
            entry.path = renamed;
        } else if (entry.path.starts_with(path + "/")) {
            entry.path = renamed + entry.path.substr(path.size());
        }
    }
}

// Names beside the path, varied by the later generator: a component written
// with a false twin of one of its letters, or a name of the later groups, and
// DOS attribute texts at the edges of what Wine reads.
void VaryLater(Rng& rng, DifferentialCase& c) {
    // Positions of the save entries, found by the beginning of their last name; the break records
    // a position once even if two beginnings match.
    std::vector<std::size_t> saves;
    for (std::size_t i = 0; i < c.tree.size(); ++i) {
        const std::string& path = c.tree[i].path;
        for (const char* name : {"/sav0100.", "/SAV0100.", "/Sav0100."}) {
            if (path.find(name) != std::string::npos) {
                saves.push_back(i);
                break;
            }
        }
    }
    // A case without a save costs no draw here, as the emptiness test comes first.
    if (!saves.empty() && rng.Chance(15)) {
        TreeEntry& save = c.tree[saves[rng.Below(saves.size())]];
        // Links keep the attributes they have; the draw of the position is spent all the same.
        if (save.kind != TreeEntry::Kind::Link) {
            save.dosAttributes = rng.Pick(std::span(kLaterDosAttributes));
            std::string shown;
            // NUL and newline are spelled out so that the summary stays printable and on one line.
            for (const char ch : save.dosAttributes) {
                shown += ch == '\0'   ? std::string("\\0")
                         : ch == '\n' ? std::string("\\n")
                                      : std::string(1, ch);
            }
            c.summary += " later-attr=" + shown + " on " + save.path;
        }
    }
    if (c.tree.size() > 1 && rng.Chance(20)) {
        // A folder or the save, written with a false twin of one letter.
        const TreeEntry& entry = c.tree[1 + rng.Below(c.tree.size() - 1)];
        // A copy, because Rename overwrites the path this entry holds.
        const std::string path = entry.path;
        std::string name = path.substr(path.rfind('/') + 1);
        const auto& [letter, twin] = kFalseTwins[rng.Below(kFalseTwins.size())];
        // Only the first place where the letter stands is changed, and a name without the letter
        // is left as it is.
        const auto at = name.find(letter);
        // Tells whether another entry already has the new path; renaming onto it would give two
        // entries one path.
        const auto taken = [&](const std::string& renamed) {
            return std::any_of(c.tree.begin(), c.tree.end(),
                               [&](const TreeEntry& e) { return e.path == renamed; });
        };
        // The folders "t" and "other" are the generator's own: link targets and the picked file
        // name them, so a rename would break those references.
        const bool ours = path == "t" || path.starts_with("t/") || path.starts_with("other");
        if (at != std::string::npos && !ours &&
            !taken(path.substr(0, path.rfind('/') + 1) +
                   std::string(name).replace(at, letter.size(), twin))) {
            // Letter and twin may differ in byte length, so the letter's own length is cut out and
            // the whole twin put in.
            name.replace(at, letter.size(), twin);
            Rename(c.tree, path, name);
            c.summary += " later-twin " + path + " -> " + name;
        }
    }
}

}  // namespace

// Everything up to the registry text is drawn once and shared by the cases, which differ in tree,
// locale and picked file. A case is drawn after the ones before it, so asking for more cases
// leaves the first generator's draws for the earlier ones unchanged.
DifferentialRound MakeRound(std::uint64_t seed, const std::string& rootFolder, std::size_t caseCount) {
    Rng rng(seed);
    DifferentialRound round;
    round.seed = seed;

    // The folder below the root, as FOLDER spells it and as the disk may hold it.
    FolderPlan plan;
    std::vector<std::string> spelled;
    // One to three folders, each from a group drawn on its own, so the same group may come up
    // twice.
    const std::size_t depth = 1 + rng.Below(3);
    for (std::size_t i = 0; i < depth; ++i) {
        const auto& group = rng.Pick(std::span(kNameGroups));
        plan.groups.push_back(group);
        spelled.push_back(rng.Pick(std::span(group)));
    }
    const bool longPath = rng.Chance(6);

    // How FOLDER reaches the root: drive letters, dosdevices links, relative
    // and rooted forms, device and long-path prefixes.
    static constexpr std::array<int, 15> kForms = {30, 8, 10, 6, 4, 3, 3, 8, 4, 3, 4, 2, 2, 5, 3};
    // The position is the case number below. These weights add up to 95, which is fine because
    // Weighted draws from their sum; the first form thus comes up 30 times in 95.
    const std::size_t form = rng.Weighted(kForms);
    std::string start;
    std::string separator = "\\";
    // A default that several forms below replace, because their path means something different
    // depending on the current folder.
    round.workingFolder = rng.Chance(50) ? "" : (rng.Chance(50) ? "w" : "-");
    switch (form) {
        case 0:
            start = "C:\\kd";
            break;
        case 1:
            start = "c:/kd", separator = "/";
            break;
        case 2:
            start = WindowsForm(rootFolder);
            break;
        case 3:
            // FOLDER says K: in capitals while the drive is listed as a small k, so the match has
            // to ignore case.
            start = "K:", round.drives.push_back({'k', rootFolder});
            break;
        case 4:
            start = "k:", round.drives.push_back({'k', "../drive_c/kd"});
            break;
        case 5:
            // The drive exists but its target is a folder named "missing" below the root.
            start = "K:", round.drives.push_back({'k', rootFolder + "/missing"});
            break;
        case 6:
            // No drive is listed for this letter, unlike the K: forms above.
            start = "Q:";
            break;
        case 7:
            // The start has to fit the working folder: from the root it is "." or nothing, from
            // "w" it is "..", so each of them leads back to the root.
            round.workingFolder = rng.Chance(50) ? "" : "w";
            start = round.workingFolder.empty() ? (rng.Chance(50) ? "." : "") : "..";
            break;
        case 8:
            start = "\\kd", round.workingFolder = rng.Chance(50) ? "" : "-";
            break;
        case 9:
            start = "C:", round.workingFolder = "";
            break;
        case 10:
            start = "\\\\?\\C:\\kd";
            break;
        case 11:
            start = "\\\\.\\C:\\kd";
            break;
        case 12:
            start = "\\\\server\\share\\kd";
            break;
        case 13:
            // Steps into "w" and out again. Every case has that folder, so the path holds whether
            // the dots are resolved in the text or on disk.
            start = rng.Chance(50) ? "C:\\kd\\w\\.." : "C:\\kd\\.\\w\\..\\.";
            break;
        default:
            start = "C:\\\\kd\\";
            break;
    }
    std::string folder = start;
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        // One component in ten gets the other separator, so a path may mix slashes and
        // backslashes.
        const std::string sep = rng.Chance(10) ? (separator == "\\" ? "/" : "\\") : separator;
        // No separator goes before the first name when the start is empty; with one, the path
        // would be rooted instead of relative.
        folder += (folder.empty() ? "" : sep) + spelled[i];
    }
    if (longPath) {
        // A save path of 235 to 270 characters, where Windows' limits lie.
        const std::size_t wanted = 235 + rng.Below(36);
        // Counts what will surround the padding name: the 16 characters of "\sav\sav0100.bin" and
        // the separator before the name. For C:\kd\Game, 10 characters, that is 27, so a wanted
        // 260 gives 233 letters.
        const std::size_t have = folder.size() + std::string("\\sav\\sav0100.bin").size() + 1;
        // The comparison guards the unsigned subtraction, and a path already long enough still
        // gets one letter. The cap of 250 keeps the name below the 255 bytes Linux file systems
        // commonly allow.
        const std::size_t length = wanted > have ? std::min<std::size_t>(wanted - have, 250) : 1;
        const std::string name(length, 'L');
        // The padding gets a group of two as well, in capitals and small letters, so the disk may
        // hold it in the other case.
        plan.groups.push_back({name, std::string(length, 'l')});
        spelled.push_back(name);
        folder += separator + name;
    }
    if (rng.Chance(30)) folder += separator;

    // The value: its type, length and form in system.reg.
    static constexpr std::array<int, 11> kValueForms = {62, 3, 2, 3, 9, 3, 6, 2, 2, 2, 6};
    const std::size_t valueForm = rng.Weighted(kValueForms);
    // Drawn even for value forms that ignore it, which keeps the draw count the same for all of
    // them at this point.
    const bool escapes = rng.Chance(70);
    std::string valueText;
    switch (valueForm) {
        case 0:
            valueText = RegString(folder, escapes);
            break;
        case 1:
            valueText = "str(2):" + RegString(folder, escapes);
            break;
        case 2:
            valueText = "str(7):" + RegString(folder, escapes);
            break;
        case 3:
        case 4: {
            static constexpr std::array<std::size_t, 8> kLengths = {0, 1, 2, 3, 4, 5, 8, 4};
            // A "dword:" always has four bytes. For "hex(4):" the length varies from 0 to 8, with
            // 4 listed twice to make it likelier.
            std::vector<std::uint8_t> bytes(valueForm == 3 ? 4 : kLengths[rng.Below(kLengths.size())]);
            for (auto& b : bytes) {
                // Half the bytes are zero, and a zero costs no second draw.
                b = static_cast<std::uint8_t>(rng.Chance(50) ? 0 : rng.Next());
            }
            // Clears all but the first byte, which leaves a number from 0 to 255. The min keeps
            // the start from passing the end when there are no bytes.
            if (rng.Chance(30))
                std::fill(bytes.begin() + std::min<std::size_t>(bytes.size(), 1), bytes.end(), 0);
            char dword[16];
            // The first byte is the lowest, so {7, 0, 0, 0} prints as 00000007. The top byte is
            // widened to unsigned before its shift, as a set high bit would not fit a signed int.
            std::snprintf(dword, sizeof dword, "%08x",
                          bytes.size() == 4
                              ? (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | unsigned{bytes[3]} << 24)
                              : 0U);
            valueText = valueForm == 3 ? "dword:" + std::string(dword) : "hex(4):" + Hex(bytes);
            // Where the number reads as a folder: relative to the working folder.
            folder = DwordText(bytes);
            // The number replaces the whole path drawn before: one folder, named by its decimal
            // text, is left in the plan and in the spelling. Both are reset together to stay in
            // step.
            plan.groups.assign(1, {folder});
            spelled.assign(1, folder);
            round.workingFolder = "";
            break;
        }
        case 5:
            // The path's UTF-8 bytes stored as binary data, without a closing NUL.
            valueText = "hex:" + Hex(std::vector<std::uint8_t>(folder.begin(), folder.end()));
            break;
        case 6: {
            auto bytes = Utf16Bytes(folder, rng.Chance(60));
            // Dropping the last byte leaves an odd count, which cannot be whole UTF-16 units.
            if (rng.Chance(25) && !bytes.empty()) bytes.pop_back();
            valueText = "hex(1):" + Hex(bytes);
            break;
        }
        case 7:
            valueText = "hex(b):" + Hex({1, 0, 0, 0, 0, 0, 0, 0});
            break;
        case 8:
            // An empty text is the mark for no value at all: the key is written below without a
            // FOLDER line. That differs from the next form, which stores an empty string.
            valueText.clear();
            break;  // no value
        case 9:
            valueText = "\"\"";
            break;
        default:
            valueText = RegString(folder, true);
            break;
    }

    static constexpr std::array<int, 5> kKeys = {82, 8, 4, 3, 3};
    // The weight in fourth place selects the null key, for which no registry text is written at
    // all.
    const std::size_t keyForm = rng.Weighted(kKeys);
    // Each separator is two backslashes in the string itself, since system.reg escapes them inside
    // key names.
    const char* keys[] = {"Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET",
                          "software\\\\wow6432node\\\\PELQUIN\\\\kolvet", "Software\\\\Pelquin\\\\KOLVET",
                          nullptr, "Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET\\\\"};
    const char* valueNames[] = {"FOLDER", "FOLDER", "FOLDER", "folder", "Folder"};
    if (keys[keyForm] != nullptr) {
        round.registryBlock = std::string("[") + keys[keyForm] + "] 1700000000\n#time=1da1c1c1c1c1c1c\n";
        if (!valueText.empty()) {
            // The usual spelling fills three of the five places, so the two others come up two
            // times in five. Without a value this draw is not made.
            round.registryBlock += std::string("\"") + valueNames[rng.Below(5)] + "\"=" + valueText + "\n";
        }
    }
    round.summary = "FOLDER " + (valueText.empty() ? std::string("(none)") : valueText) + " key#" +
                    std::to_string(keyForm) + " form#" + std::to_string(form) +
                    " cwd=" + (round.workingFolder.empty() ? "root" : round.workingFolder);
    for (const auto& drive : round.drives)
        round.summary += std::string(" ") + drive.letter + ":->" + drive.target;

    for (std::size_t index = 0; index < caseCount; ++index) {
        DifferentialCase c;
        // Seed and position together name the case, so a failing one can be made again from its
        // id.
        c.id = std::to_string(seed) + "/" + std::to_string(index);
        c.locale = rng.Chance(70) ? "ja_JP.UTF-8" : "C.UTF-8";
        c.summary = c.locale + ":";
        // Must be the first entry: VaryLater leaves position 0 alone, and the working folder and
        // some forms of FOLDER refer to "w".
        c.tree.push_back(TreeEntry::Folder("w"));
        BuildLevels(rng, plan, spelled, 0, "", c.tree, c.summary);
        if (rng.Chance(20)) {
            const std::size_t size = rng.Pick(std::span(kSizes));
            c.tree.push_back(TreeEntry::Folder("other"));
            c.tree.push_back(TreeEntry::File("other/pick.bin", RandomBytes(rng, size)));
            // The same file twice, once as the disk spells it and once in capitals.
            const std::string picks[] = {"C:\\kd\\other\\pick.bin", "C:\\KD\\OTHER\\PICK.BIN"};
            c.pick = picks[rng.Below(2)];
            c.summary += " pick(" + std::to_string(size) + ") " + c.pick;
        }
        round.cases.push_back(std::move(c));
    }

    // Starts after the first generator is done, so nothing drawn from here on can change the
    // values drawn above.
    Rng later(seed ^ kLaterDimensions);
    // A rooted FOLDER from a current folder inside drive C:.
    if (form == 8 && valueForm != 3 && valueForm != 4 && later.Chance(40)) {
        round.workingFolder = "w";
        round.summary += " later-cwd=w";
    }
    // The first folder named from the later groups, in FOLDER and on disk.
    if ((valueForm == 0 || valueForm == 10) && later.Chance(10)) {
        const auto& group = kLaterNameGroups[later.Below(kLaterNameGroups.size())];
        // The search below has to look for the name as it was written, so this repeats which of
        // the two spellings the value form used.
        const bool written = valueForm == 10 || escapes;
        const std::string was = RegString(spelled[0], written);
        const std::string now = RegString(later.Pick(std::span(group)), written);
        // RegString adds quotes at both ends; they are cut off because the name stands inside a
        // longer path. When there is no key the block is empty, nothing is found and the trees
        // stay as they are.
        if (const auto at = round.registryBlock.find(was.substr(1, was.size() - 2));
            at != std::string::npos) {
            round.registryBlock.replace(at, was.size() - 2, now.substr(1, now.size() - 2));
            round.summary += " later-folder " + now;
            for (auto& c : round.cases) {
                // The first-level folders that belong to FOLDER. They are collected before
                // renaming, since Rename rewrites the paths being walked here.
                std::vector<std::string> tops;
                for (const auto& entry : c.tree) {
                    if (entry.kind == TreeEntry::Kind::Folder && entry.path.find('/') == std::string::npos &&
                        entry.path != "w" && entry.path != "t" && entry.path != "other") {
                        tops.push_back(entry.path);
                    }
                }
                // Starts with the names in use and grows with each rename, so two folders cannot
                // end up as one. A drawn name already in the list leaves its folder unchanged.
                std::vector<std::string> taken = tops;
                for (std::size_t i = 0; i < tops.size(); ++i) {
                    const std::string& name = later.Pick(std::span(group));
                    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
                    taken.push_back(name);
                    Rename(c.tree, tops[i], name);
                    c.summary += " " + tops[i] + "->" + name;
                }
            }
        }
    }
    // What Wine's registry loader only warns about, around the value.
    if (!round.registryBlock.empty() && later.Chance(25)) {
        // The last entry opens a key of its own, so lines that follow it in the block belong to
        // that key.
        static const std::vector<std::string> kNoise = {
            "junk line\n",
            "1234\n",
            "\"Broken\"=hex:zz,01\n",
            "\"Open\"=\"unterminated\n",
            "\"Odd\"=qword:1\n",
            "\"NoEquals\" \"x\"\n",
            "@junk\n",
            "\n[Software\\\\Pelquin\\\\Noise] 1700000000\n\"b\"=hex:0g\nnoise\n"};
        const std::string noise = later.Pick(std::span(kNoise));
        const bool before = later.Chance(50);
        // Just behind the line with the key's name, so noise put "before" still falls inside the
        // key, ahead of the time line.
        const auto head = round.registryBlock.find('\n') + 1;
        round.registryBlock.insert(before ? head : round.registryBlock.size(), noise);
        round.summary += std::string(" later-noise ") + (before ? "before" : "after");
    }
    // Leaves the last line without its end, whether that is the value or noise added just above.
    if (!round.registryBlock.empty() && round.registryBlock.ends_with('\n') && later.Chance(15)) {
        round.registryBlock.pop_back();
        round.summary += " later-no-final-newline";
    }
    // One generator serves the cases in turn, so what is drawn for a case depends on how many
    // cases came before and what they used.
    for (auto& c : round.cases) VaryLater(later, c);
    return round;
}

namespace {

// The covering set's dimensions and their values.
const std::vector<std::string> kForms = {
    "as is",       "case",      "dot",       "two dots",     "three dots",
    "space",       "dot space", "space dot", "\\.\\ before", "\\x\\..\\ before",
    "\\\\ before", "/ before",  "8.3 name",  "device name"};
// The positions are used as numbers: 0 to 2 are folders FOLDER spells, 3 and 4 are names the
// program spells. Choice::forms follows the same order.
const std::vector<std::string> kPlaces = {"folder 1", "folder 2", "folder 3", "sav", "file name"};
// Order matters: Numeric takes positions from 7 on as numbers, and the switch in CoveringRound
// goes by the same positions.
const std::vector<std::string> kValueTypes = {"REG_SZ \\x", "REG_SZ UTF-8", "str(2)", "str(7)", "hex(1)+NUL",
                                              "hex(1)",     "hex:",         "dword",  "hex(4)"};
// 229 and 230: either side of the longest save path whose write-back names
// (".kolvetx-", a token of up to 17 characters, ".old") stay below 260.
const std::vector<std::string> kLengths = {"short",    "path 180", "path 229",
                                           "path 230", "path 259", "path 262"};
// Position 2 must stay the relative start, as Allowed and the mending step name it by number.
const std::vector<std::string> kStarts = {"C:\\kd", "\\\\?\\C:\\kd", "relative"};
// Bounds within kForms: up to 7 the form changes the name itself, 8 to 11 change the separators
// before it, and 12 and 13 replace the name. A form inserted in the list moves these.
constexpr std::size_t kFormLast = 13, kDiskFormLast = 7, kSeparatorFormLast = 11;
// Runs parallel to the length names: the wanted length of the save path, where 0 means no padding.
const std::array<std::size_t, 6> kTargetLengths = {0, 180, 229, 230, 259, 262};

bool Numeric(std::size_t type) { return type >= 7; }

// Whether a place can hold a form. FOLDER spells the folders' names, so
// every form fits there; the program spells "sav" and the file's name, so
// there a form is the name on disk, or for "sav" the separators FOLDER ends
// with. A number as FOLDER is one folder, named by its digits.
bool Applicable(std::size_t form, std::size_t place, bool numeric) {
    if (numeric) {
        // A number gives a single folder, so the second and third do not exist, and its digits
        // have no upper case to vary.
        if (place == 1 || place == 2) return false;
        return form <= kDiskFormLast && !(place == 0 && form == 1);
    }
    if (place <= 2) return true;
    return form <= (place == 3 ? kSeparatorFormLast : kDiskFormLast);
}

// A number can neither be padded nor carry a prefix, so it goes with the short length and the
// relative start alone.
bool Allowed(std::size_t type, std::size_t length, std::size_t start) {
    return !Numeric(type) || (length == 0 && start == 2);
}

// Positions into the tables above, with one form per place. A form at a place the choice does not
// have is ignored by Tuples.
struct Choice {
    std::size_t type = 0, length = 0, start = 0;
    std::array<std::size_t, 5> forms{};
};

// Tuples (form, place, type, length, start) a choice holds, one per place it has.
std::vector<std::array<std::size_t, 5>> Tuples(const Choice& c) {
    std::vector<std::array<std::size_t, 5>> tuples;
    for (std::size_t place = 0; place < kPlaces.size(); ++place) {
        // Text values give five tuples. Numbers give three, because the second and third folder
        // are not there.
        if (Applicable(c.forms[place], place, Numeric(c.type)))
            tuples.push_back({c.forms[place], place, c.type, c.length, c.start});
    }
    return tuples;
}

// Packs four numbers in base 16, so each must stay below 16; a dimension with more values would
// make keys collide. Form 13 at place 3 is ((0 * 16 + 13) * 16 + 1) * 16 + 3 = 3347.
std::size_t PairKey(std::size_t a, std::size_t va, std::size_t b, std::size_t vb) {
    return ((a * 16 + va) * 16 + b) * 16 + vb;
}

void AddPairs(const std::array<std::size_t, 5>& tuple, std::vector<std::size_t>& keys) {
    for (std::size_t a = 0; a < 5; ++a) {
        // With b always above a, a pair has one key and not two; five dimensions make ten pairs
        // per tuple.
        for (std::size_t b = a + 1; b < 5; ++b) keys.push_back(PairKey(a, tuple[a], b, tuple[b]));
    }
}

std::vector<std::size_t> PairsOf(const Choice& c) {
    std::vector<std::size_t> keys;
    for (const auto& tuple : Tuples(c)) AddPairs(tuple, keys);
    // The order is needed by the binary searches made on the result. Doubles arise because pairs
    // such as type and length are the same at each place.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// One component of the path: the separator text before it, the name as
// asked, and the names the disk may hold: as Win32 should read it, as
// written, and the plain name it came from.
struct Component {
    std::string before = "\\";
    std::string asked;
    std::string read;
    // CoveringRound's variants fall back to the read name when this or the plain name is empty.
    std::string literal;
    std::string base;
};

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A form on the disk's name where the program spells the plain one.
Component OnDisk(std::size_t form, const std::string& base) {
    // Indexed by form, so the form may not exceed kDiskFormLast. Entry 1 is a filler, since that
    // form changes the case instead of adding an ending.
    static const std::array<const char*, 8> kEndings = {"", "", ".", "..", "...", " ", ". ", " ."};
    Component c{"\\", base, base, form == 1 ? Upper(base) : base + kEndings[form], base};
    return c;
}

// A form in FOLDER's spelling of a folder whose plain name is base.
Component Spelled(std::size_t form, const std::string& base, const std::string& device) {
    // The fields are separator, asked, read, literal and base. For form 3 on "Game" the path asks
    // for "Game..", the reading expected is "Game." and the plain name stays "Game".
    switch (form) {
        case 0:
            return {"\\", base, base, base, base};
        case 1:
            return {"\\", Upper(base), base, Upper(base), base};
        case 2:
            return {"\\", base + ".", base, base + ".", base};
        case 3:
            return {"\\", base + "..", base + ".", base + "..", base};
        case 4:
            return {"\\", base + "...", base + "..", base + "...", base};
        case 5:
            return {"\\", base + " ", base, base + " ", base};
        case 6:
            return {"\\", base + ". ", base, base + ". ", base};
        case 7:
            return {"\\", base + " .", base, base + " .", base};
        case 8:
            return {"\\.\\", base, base, base, base};
        case 9:
            return {"\\x\\..\\", base, base, base, base};
        case 10:
            return {"\\\\", base, base, base, base};
        case 11:
            return {"/", base, base, base, base};
        case 12: {
            // "Game" grows to "GameFolder", long enough to need a short name; its first six
            // letters in capitals make "GAMEFO~1". Here the long name is both what should be read
            // and the plain one.
            const std::string name = base + "Folder";
            const std::string shortName = Upper(name.substr(0, 6)) + "~1";
            return {"\\", shortName, name, shortName, name};
        }
        default:
            return {"\\", device, device, device, device};
    }
}

// The tree of one case: at each level the names chosen, a folder each, a
// file with bytes of its own at the last.
void Grow(Rng& rng, const std::vector<std::vector<std::string>>& levels, std::size_t level,
          const std::string& at, std::vector<TreeEntry>& tree) {
    for (const std::string& name : levels[level]) {
        const std::string path = at.empty() ? name : at + "/" + name;
        // The last level holds files, the ones before it folders. Several names on one level
        // multiply: two names on two levels lead to four files.
        if (level + 1 == levels.size()) {
            tree.push_back(TreeEntry::File(path, RandomBytes(rng, 1024)));
        } else {
            tree.push_back(TreeEntry::Folder(path));
            Grow(rng, levels, level + 1, path, tree);
        }
    }
}

DifferentialRound CoveringRound(std::size_t index, const Choice& choice) {
    DifferentialRound round;
    round.seed = index;
    // Seeded by the round's own index, so its file contents do not depend on which rounds were
    // made before.
    Rng rng(0xC0FE12ULL + index);
    std::vector<Component> levels;
    std::string folder;
    std::string valueText;
    if (Numeric(choice.type)) {
        levels.push_back(OnDisk(choice.forms[0], "7"));
        // The second text has three bytes instead of four; read last byte first both come to 7,
        // the name of the folder.
        valueText = choice.type == 7 ? "dword:00000007" : "hex(4):07,00,00";
    } else {
        static const std::array<const char*, 3> kBases = {"Game", "Pelquin", "Kolvet"};
        static const std::array<const char*, 3> kDevices = {"CON", "aux", "Com1"};
        for (std::size_t place = 0; place < 3; ++place)
            levels.push_back(Spelled(choice.forms[place], kBases[place], kDevices[place]));
        // Writes FOLDER with a padding name of the given length in front, or none for 0. It reads
        // levels at the time of the call, so the padding must not be in that list yet.
        const auto spell = [&](std::size_t pad) {
            std::vector<Component> parts;
            if (pad > 0) parts.push_back({"\\", std::string(pad, 'P'), std::string(pad, 'P'), "", ""});
            parts.insert(parts.end(), levels.begin(), levels.end());
            std::string text = kStarts[choice.start] == "relative" ? "" : kStarts[choice.start];
            for (std::size_t i = 0; i < parts.size(); ++i) {
                // A relative path drops the plain backslash before its first name, which would
                // make it rooted; the other separator forms are kept, as they are what is tested.
                const bool first = i == 0 && text.empty();
                text += (first && parts[i].before == "\\" ? "" : parts[i].before) + parts[i].asked;
            }
            static const std::array<const char*, 4> kTails = {"\\.\\", "\\x\\..\\", "\\\\", "/"};
            // For "sav" the separator forms sit at the end of FOLDER. Form 9 gives 9 - 7 - 1 = 1,
            // the tail through x and back.
            if (choice.forms[3] > kDiskFormLast) text += kTails[choice.forms[3] - kDiskFormLast - 1];
            return text;
        };
        const auto savePathLength = [](const std::string& text) {
            // Adds the separator only where FOLDER does not end in a backslash, then the 15
            // characters of "sav\sav0100.bin".
            return text.size() + (text.ends_with('\\') ? 0 : 1) + std::string("sav\\sav0100.bin").size();
        };
        folder = spell(0);
        if (const std::size_t target = kTargetLengths[choice.length]; target > 0) {
            // Measured with one letter and not with none, because the padding brings a separator
            // of its own and changes which name comes first.
            const std::size_t with = savePathLength(spell(1));
            // From C:\kd with the three plain folders the length at one letter is 43, so a target
            // of 180 gives 1 + 180 - 43 = 138 letters and a save path of exactly 180.
            const std::size_t pad = target > with ? 1 + target - with : 1;
            folder = spell(pad);
            // Put in only after spell has run, which adds the padding itself; the trees need the
            // same folder at their top.
            levels.insert(levels.begin(), {"\\", std::string(pad, 'P'), std::string(pad, 'P'),
                                           std::string(pad, 'P'), std::string(pad, 'P')});
        }
        const std::vector<std::uint8_t> ansi(folder.begin(), folder.end());
        switch (choice.type) {
            case 0:
                valueText = RegString(folder, true);
                break;
            case 1:
                valueText = RegString(folder, false);
                break;
            case 2:
                valueText = "str(2):" + RegString(folder, true);
                break;
            case 3:
                valueText = "str(7):" + RegString(folder, true);
                break;
            case 4:
                valueText = "hex(1):" + Hex(Utf16Bytes(folder, true));
                break;
            case 5:
                valueText = "hex(1):" + Hex(Utf16Bytes(folder, false));
                break;
            default:
                valueText = "hex:" + Hex(ansi);
                break;
        }
    }
    // A separator form is already in FOLDER's tail, so the folder on disk keeps its plain name.
    levels.push_back(choice.forms[3] <= kDiskFormLast ? OnDisk(choice.forms[3], "sav")
                                                      : Component{"", "sav", "sav", "sav", "sav"});
    levels.push_back(OnDisk(choice.forms[4], "sav0100.bin"));

    round.registryBlock =
        "[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1c1c1c1c1c1c\n"
        "\"FOLDER\"=" +
        valueText + "\n";
    round.summary = "cover#" + std::to_string(index) + " FOLDER " + valueText + " (" +
                    kValueTypes[choice.type] + ", " + kLengths[choice.length] + ", " + kStarts[choice.start] +
                    ")";
    for (std::size_t place = 0; place < kPlaces.size(); ++place) {
        if (Applicable(choice.forms[place], place, Numeric(choice.type)))
            round.summary += " " + kPlaces[place] + "=" + kForms[choice.forms[place]];
    }

    // A: the names as Win32 should read them; B: those and the names as
    // written side by side; C: only the names as written; D: the plain names.
    using Pick = std::vector<std::string> (*)(const Component&);
    const std::array<std::pair<const char*, Pick>, 4> variants = {{
        {"A read", [](const Component& c) { return std::vector<std::string>{c.read}; }},
        {"B read+written",
         [](const Component& c) {
             // Equal names are given once, otherwise the tree would hold the same folder twice.
             return c.literal == c.read || c.literal.empty() ? std::vector<std::string>{c.read}
                                                             : std::vector<std::string>{c.read, c.literal};
         }},
        {"C written",
         [](const Component& c) { return std::vector<std::string>{c.literal.empty() ? c.read : c.literal}; }},
        {"D plain",
         [](const Component& c) { return std::vector<std::string>{c.base.empty() ? c.read : c.base}; }},
    }};
    std::vector<std::vector<std::vector<std::string>>> made;
    for (const auto& [name, pick] : variants) {
        std::vector<std::vector<std::string>> names;
        for (const Component& c : levels) names.push_back(pick(c));
        // Variants often agree: with plain names throughout, all four give the same lists and a
        // single case is left.
        if (std::find(made.begin(), made.end(), names) != made.end()) continue;
        made.push_back(names);
        DifferentialCase c;
        // Counted by the cases kept, so the numbers run on without gaps when a variant is skipped.
        c.id = "cover" + std::to_string(index) + "/" + std::to_string(round.cases.size());
        c.locale = "ja_JP.UTF-8";
        c.summary = std::string(name) + ":";
        Grow(rng, names, 0, "", c.tree);
        if (std::any_of(c.tree.begin(), c.tree.end(), [](const TreeEntry& e) {
                return e.kind == TreeEntry::Kind::Folder && e.path.ends_with('.');
            })) {
            c.summary += " (a folder whose name ends in a dot)";
        }
        for (const TreeEntry& entry : c.tree) {
            if (entry.kind == TreeEntry::Kind::File) c.summary += " [" + entry.path + "]";
        }
        round.cases.push_back(std::move(c));
    }
    return round;
}

}  // namespace

CoveringSet MakeCoveringSet(const std::string& rootFolder) {
    (void)rootFolder;  // every form starts at drive C: or the current folder
    CoveringSet set;
    set.dimensions = {"form", "place", "value type", "length", "start"};
    set.values = {kForms, kPlaces, kValueTypes, kLengths, kStarts};

    // Every pair some valid tuple holds.
    std::vector<std::size_t> possible;
    // Walks all 14 * 5 * 9 * 6 * 3 = 11340 combinations and keeps the pairs of those the rules
    // allow, so the goal never includes a pair that cannot be built.
    for (std::size_t f = 0; f <= kFormLast; ++f)
        for (std::size_t p = 0; p < kPlaces.size(); ++p)
            for (std::size_t t = 0; t < kValueTypes.size(); ++t)
                for (std::size_t l = 0; l < kLengths.size(); ++l)
                    for (std::size_t s = 0; s < kStarts.size(); ++s)
                        if (Applicable(f, p, Numeric(t)) && Allowed(t, l, s))
                            AddPairs({f, p, t, l, s}, possible);
    std::sort(possible.begin(), possible.end());
    possible.erase(std::unique(possible.begin(), possible.end()), possible.end());

    // Greedy: of a few drawn choices, each bettered one dimension at a time,
    // the one holding the most pairs not yet held.
    std::vector<std::size_t> uncovered = possible;
    const auto score = [&](const Choice& c) {
        std::size_t n = 0;
        for (const std::size_t key : PairsOf(c))
            n += std::binary_search(uncovered.begin(), uncovered.end(), key);
        return n;
    };
    // Brings a choice back within the rules after a draw or a change: numbers get the short length
    // and relative start, and a form that does not fit its place becomes "as is".
    const auto mend = [](Choice& c) {
        if (Numeric(c.type)) c.length = 0, c.start = 2;
        for (std::size_t p = 0; p < kPlaces.size(); ++p)
            if (!Applicable(c.forms[p], p, Numeric(c.type))) c.forms[p] = 0;
    };
    // A fixed seed, so the same set comes out on each run.
    Rng rng(0xC0FE12ULL);
    std::vector<Choice> chosen;
    while (!uncovered.empty()) {
        Choice best;
        std::size_t bestScore = 0;
        for (int attempt = 0; attempt < 24; ++attempt) {
            Choice c;
            c.type = rng.Below(kValueTypes.size());
            c.length = rng.Below(kLengths.size());
            c.start = rng.Below(kStarts.size());
            for (auto& f : c.forms) f = rng.Below(kFormLast + 1);
            mend(c);
            std::size_t current = score(c);
            for (int pass = 0; pass < 2; ++pass) {
                // Steps 0 to 2 are type, length and start, steps 3 to 7 the forms of the five
                // places. The second pass lets an early step profit from what later ones changed.
                for (std::size_t dim = 0; dim < 8; ++dim) {
                    const std::size_t count = dim == 0   ? kValueTypes.size()
                                              : dim == 1 ? kLengths.size()
                                              : dim == 2 ? kStarts.size()
                                                         : kFormLast + 1;
                    for (std::size_t v = 0; v < count; ++v) {
                        Choice next = c;
                        (dim == 0   ? next.type
                         : dim == 1 ? next.length
                         : dim == 2 ? next.start
                                    : next.forms[dim - 3]) = v;
                        // Tested before mending, which would otherwise put the old value back:
                        // length 3 with a number would silently return to 0 and the step would try
                        // nothing new.
                        if (!Allowed(next.type, next.length, next.start)) continue;
                        if (dim >= 3 && !Applicable(v, dim - 3, Numeric(next.type))) continue;
                        // A change of type can make forms at other places invalid, so the rest of
                        // the choice is adjusted before it is scored.
                        mend(next);
                        // Strictly better, so ties keep what was found first. The values that
                        // follow are tried on the improved choice.
                        if (const std::size_t s = score(next); s > current) c = next, current = s;
                    }
                }
            }
            if (current > bestScore) best = c, bestScore = current;
        }
        // Also what ends the loop in that case, as a choice that scores 0 would remove nothing.
        // Pairs left over show up below as covered counts smaller than the possible ones.
        if (bestScore == 0) break;  // nothing left that a choice can hold
        chosen.push_back(best);
        const auto held = PairsOf(best);
        std::erase_if(uncovered,
                      [&](std::size_t key) { return std::binary_search(held.begin(), held.end(), key); });
    }

    // The table, from the rounds made.
    std::vector<std::size_t> covered;
    // Starts at -1, meaning a form that no type of value allows at that place; those allowed are
    // set to 0 and then counted.
    set.formAtPlace.assign(kForms.size(), std::vector<int>(kPlaces.size(), -1));
    for (std::size_t f = 0; f < kForms.size(); ++f)
        for (std::size_t p = 0; p < kPlaces.size(); ++p)
            if (Applicable(f, p, false) || Applicable(f, p, true)) set.formAtPlace[f][p] = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        set.rounds.push_back(CoveringRound(i, chosen[i]));
        for (const auto& tuple : Tuples(chosen[i])) {
            AddPairs(tuple, covered);
            ++set.formAtPlace[tuple[0]][tuple[1]];
        }
    }
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    for (std::size_t a = 0; a < 5; ++a) {
        for (std::size_t b = a + 1; b < 5; ++b) {
            CoveringSet::PairCount count{a, b};
            // Undoes PairKey: 3347 / 4096 is 0, the first dimension, and (3347 / 16) % 16 is 209 %
            // 16 = 1, the second.
            const auto inDims = [&](std::size_t key) { return key / 4096 == a && (key / 16) % 16 == b; };
            count.possible =
                static_cast<std::size_t>(std::count_if(possible.begin(), possible.end(), inDims));
            count.covered = static_cast<std::size_t>(std::count_if(covered.begin(), covered.end(), inDims));
            set.pairs.push_back(count);
        }
    }
    return set;
}
