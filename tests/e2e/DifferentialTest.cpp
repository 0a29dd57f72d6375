// Wine is the oracle: each generated case runs the Windows program under
// wine64 and the Linux program on the same prefix, each on a fresh copy of the
// case's files, and everything they show and leave must agree: the message
// boxes, the dialog, the exit status, and every file below the case's root,
// byte for byte. A disagreement is a fault of the Linux program unless
// AcceptedBecause names it (and docs/wine-oracle.md says why).
//
//   KOLVETX_DIFF_SEED      first round's seed (default 1)
//   KOLVETX_DIFF_ROUNDS    rounds to run (default 24), each one registry
//   KOLVETX_DIFF_CASES     cases per round (default 10)
//   KOLVETX_DIFF_CASE      "<round seed>/<index>": replay one case, in detail
//   KOLVETX_DIFF_COVER     N: only the covering set's round N, in detail
#include "ChildProcess.h"
#include "DifferentialCases.h"
#include "RunRecord.h"
#include "VirtualDisplay.h"
#include "WinePrefix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// These are full paths because HeldProgram starts its program with execv, which does not search
// PATH.
constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

// An empty value counts as unset, so KOLVETX_DIFF_COVER set to nothing still runs the whole
// covering set.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Text that does not begin with a number makes std::stoull throw, which fails the test rather than
// falling back silently.
std::uint64_t Number(const char* name, std::uint64_t fallback) {
    const auto text = Environment(name);
    return text ? std::stoull(*text) : fallback;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A Wine program kept running with its input open: Wine's desktop process
// lives as long as it does, so each run does not start one anew.
class HeldProgram {
public:
    // The parent keeps the write end of a pipe and writes nothing to it, so a program that reads
    // its input waits instead of meeting its end. A failed exec is not reported here: the child
    // just exits with 127.
    HeldProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
        int input[2];
        if (pipe(input) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // A session of its own keeps the program away from signals the terminal sends to the
            // tests, such as Ctrl-C.
            setsid();
            dup2(input[0], STDIN_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // This closes both inherited pipe ends too. If the child kept a copy of the write end,
            // closing input_ in the destructor would never give it the end of its input.
            for (int fd = 3; fd < 256; ++fd) close(fd);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // _exit rather than exit: the child is a copy of the test process and must not run its
            // exit handlers or flush its buffered output a second time.
            _exit(127);
        }
        // The parent needs only the write end; the child has its own copy of the read end as
        // standard input.
        close(input[0]);
        input_ = input[1];
    }
    // Closing the pipe ends the program's input, SIGTERM ends a program that does not stop for
    // that, and waitpid then blocks until it is gone, so no zombie stays behind.
    ~HeldProgram() {
        close(input_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and signal the same process a second time.
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// What one program left behind: every entry below the root.
using Snapshot = std::map<std::string, std::string>;

// The run holds what the program showed and how it ended; the files are read only after it has
// ended. Differences compares both halves.
struct Outcome {
    RunRecord run;
    Snapshot files;
};

// Uses lstat, so a link is described by its own target text and may dangle or loop. The result is
// never empty, which lets Differences use an empty string for an absent entry.
std::string Describe(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "gone";
    std::string text;
    if (S_ISLNK(info.st_mode)) {
        text = "link -> " + fs::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
        text = "folder";
    } else if (S_ISFIFO(info.st_mode)) {
        text = "fifo";
    } else {
        const std::string bytes = ReadText(path);
        std::ostringstream digest;
        std::uint64_t hash = 1469598103934665603ULL;
        // The cast matters where char is signed: byte 0x80 would otherwise widen to a negative
        // number and flip all the upper bits of the hash. Overflow simply wraps, as the type is
        // unsigned. The hash only has to be equal for equal bytes, and keeps a reported difference
        // to one line.
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        digest << "file " << bytes.size() << " bytes, fnv " << std::hex << hash;
        text = digest.str();
    }
    // Linux allows no user attributes on a symbolic link, and a link's own permission bits say
    // nothing, so neither is described for links.
    if (!S_ISLNK(info.st_mode)) {
        char value[64] = {};
        // A negative length, as for a file without the attribute, adds nothing to the text.
        const ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
        if (length >= 0) text += ", DOSATTRIB " + std::string(value, static_cast<std::size_t>(length));
        // Read-only means that owner, group and others all lack write permission: 0444 is marked,
        // 0644 is not.
        if ((info.st_mode & 0222) == 0) text += ", read-only";
    }
    return text;
}

// Keys are paths relative to the root, so the snapshots of two runs can be matched by name. Links
// to folders are listed but not entered, which also keeps a looping link from trapping the walk. A
// missing root gives an empty snapshot.
Snapshot Take(const fs::path& root) {
    Snapshot snapshot;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        snapshot[it->path().lexically_relative(root).string()] = Describe(it->path());
    }
    return snapshot;
}

// A case may hold folders with mode 0444, which an ordinary user can neither enter nor empty. Each
// folder gets 0755 when the walk reaches it, before the increment steps into it, so the walk gets
// through nested ones as well.
void MakeWritable(const fs::path& root) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // chmod follows links, so changing a link would change its target instead, possibly
        // outside the root.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
}

// Removes the root folder itself as well as what is in it; Materialize makes it anew.
void Clear(const fs::path& root) {
    MakeWritable(root);
    std::error_code error;
    fs::remove_all(root, error);
}

// Builds the case in two passes over the list: first the entries with their attributes, then the
// missing write permissions. Clearing first means that nothing of an earlier run can reach this
// one.
void Materialize(const fs::path& root, const std::vector<TreeEntry>& tree) {
    Clear(root);
    fs::create_directories(root);
    for (const TreeEntry& entry : tree) {
        const fs::path path = root / entry.path;
        // Parents are made on demand, so the tree need not list them, and a file may come before
        // its folder's own entry: create_directory accepts a folder that exists.
        fs::create_directories(path.parent_path());
        switch (entry.kind) {
            case TreeEntry::Kind::Folder:
                fs::create_directory(path);
                break;
            case TreeEntry::Kind::File: {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(entry.bytes.data()),
                          static_cast<std::streamsize>(entry.bytes.size()));
                break;
            }
            case TreeEntry::Kind::Link: {
                std::string target = entry.linkTarget;
                // "@root/" marks an absolute link into the case's own tree: "@root/a/b" becomes
                // the root's full path followed by "/a/b". Other targets are written unchanged, so
                // they can be relative, dangling or looping.
                if (target.starts_with("@root/")) target = (root / target.substr(6)).string();
                fs::create_symlink(target, path);
                break;
            }
            case TreeEntry::Kind::Fifo:
                mkfifo(path.c_str(), 0644);
                break;
        }
        // The attribute is set in this pass because a user attribute can be written only while the
        // file still has write permission.
        if (!entry.dosAttributes.empty() && entry.kind != TreeEntry::Kind::Link) {
            lsetxattr(path.c_str(), "user.DOSATTRIB", entry.dosAttributes.data(), entry.dosAttributes.size(),
                      0);
        }
    }
    // Read-only last: a folder's entries are made first.
    for (const TreeEntry& entry : tree) {
        if (entry.readOnly) chmod((root / entry.path).c_str(), 0444);
    }
}

// Box texts as both programs word them; a system's description of an error
// code is its own (Wine's or our table's), so only the code is compared.
std::string Comparable(const std::string& text) {
    // The ": " before the description must include the space, so a drive's colon does not match.
    // For example, 'Cannot open "C:\kd\a": Not found. (error 2)' becomes 'Cannot open "C:\kd\a": …
    // (error 2)', and the path and the code are still compared.
    static const std::regex description(R"(: .*? \(error (\d+)\))");
    static const std::string unexpected = "が発生しました。";
    // Here the text is kept up to and including the fixed phrase, which leaves the error's number
    // in the comparison and replaces whatever follows with an ellipsis. Without the phrase the
    // general rule below applies.
    if (text.starts_with("予期しないエラー #")) {
        const auto end = text.find(unexpected);
        if (end != std::string::npos) return text.substr(0, end + unexpected.size()) + "…";
    }
    return std::regex_replace(text, description, ": … (error $1)");
}

// Prints the box texts as they were shown, not through Comparable, so a detailed replay also shows
// the wording that the comparison disregards.
std::string Show(const Outcome& outcome) {
    std::ostringstream out;
    out << "  exit " << outcome.run.exitStatus << (outcome.run.dialog ? ", dialog offered" : "") << "\n";
    for (const auto& box : outcome.run.boxes) out << "  box: " << box.text << "\n";
    for (const auto& [path, what] : outcome.files) out << "  " << path << ": " << what << "\n";
    return out.str();
}

// What differs, one line each; empty when they agree.
std::vector<std::string> Differences(const Outcome& windows, const Outcome& linux) {
    std::vector<std::string> found;
    if (windows.run.exitStatus != linux.run.exitStatus) {
        found.push_back("exit status: Windows " + std::to_string(windows.run.exitStatus) + ", Linux " +
                        std::to_string(linux.run.exitStatus));
    }
    // The filter and pattern are compared only when both programs offered the dialog; if just one
    // did, that alone is the difference.
    if (windows.run.dialog.has_value() != linux.run.dialog.has_value()) {
        found.push_back(std::string("dialog offered by ") + (windows.run.dialog ? "Windows" : "Linux") +
                        " only");
    } else if (windows.run.dialog && (windows.run.dialog->filter != linux.run.dialog->filter ||
                                      windows.run.dialog->pattern != linux.run.dialog->pattern)) {
        found.push_back("dialog filter: Windows " + windows.run.dialog->filter + " [" +
                        windows.run.dialog->pattern + "], Linux " + linux.run.dialog->filter + " [" +
                        linux.run.dialog->pattern + "]");
    }
    // Runs to the longer of the two lists, so an extra box is reported: with two boxes against
    // one, box 1 is compared with "(none)".
    const std::size_t boxes = std::max(windows.run.boxes.size(), linux.run.boxes.size());
    for (std::size_t i = 0; i < boxes; ++i) {
        const std::string w = i < windows.run.boxes.size() ? Comparable(windows.run.boxes[i].text) : "(none)";
        const std::string l = i < linux.run.boxes.size() ? Comparable(linux.run.boxes[i].text) : "(none)";
        if (w != l)
            found.push_back("box " + std::to_string(i) + ": Windows \"" + w + "\", Linux \"" + l + "\"");
    }
    // Joins the two snapshots by path. A path that only one side has keeps an empty string on the
    // other, reported as "absent"; a save renamed by one program therefore gives two lines.
    std::map<std::string, std::pair<std::string, std::string>> both;
    for (const auto& [path, what] : windows.files) both[path].first = what;
    for (const auto& [path, what] : linux.files) both[path].second = what;
    for (const auto& [path, pair] : both) {
        if (pair.first != pair.second) {
            found.push_back(path + ": Windows " + (pair.first.empty() ? "absent" : pair.first) + ", Linux " +
                            (pair.second.empty() ? "absent" : pair.second));
        }
    }
    return found;
}

bool ShowsText(const Outcome& outcome, std::string_view text) {
    return std::any_of(outcome.run.boxes.begin(), outcome.run.boxes.end(),
                       [&](const SeenBox& box) { return box.text.find(text) != std::string::npos; });
}

// Works on a copy and cuts each description from its DOSATTRIB part on. Where there is none, find
// gives npos and substr keeps the whole text.
Outcome WithoutDosAttributes(Outcome outcome) {
    for (auto& [path, what] : outcome.files) what = what.substr(0, what.find(", DOSATTRIB"));
    return outcome;
}

// The path under drive C: of a file below the root (drive_c/kd) as Wine's
// GetFinalPathNameByHandle gives it: each folder's name without one final
// dot, the last name without its final dots and spaces (measured under wine64
// 8.0 on files reached by names as written after "\\\\?\\").
std::string WineFinalPath(const std::string& path) {
    std::string out = "C:\\kd";
    // The bound is <= so that the last name is handled too: find then gives npos, min turns it
    // into the length, and the next start lies past the end. For example, "a../b. ." gives
    // "C:\kd\a.\b": one dot off the folder, all final dots and spaces off the last name.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (end < path.size()) {
            if (name.ends_with('.')) name.pop_back();
        } else {
            // For a name of nothing but dots and spaces the search gives npos, and npos + 1 wraps
            // to 0, so the whole name is erased.
            name.erase(name.find_last_not_of(". ") + 1);
        }
        out += "\\" + name;
        start = end + 1;
    }
    return out;
}

// A Windows path as Win32 reads it: after "\\\\?\\" as written; else "\\" and
// "/" between names, "." and ".." resolved, a folder's name without one final
// dot, the last name without its final dots and spaces; in ASCII lower case.
// A relative path starts at the root, the covering set's working folder.
std::string ReadAsWin32(std::string path) {
    // After this prefix Win32 resolves nothing, so only the prefix is removed and the letters are
    // lowered.
    if (path.starts_with("\\\\?\\")) {
        path.erase(0, 4);
    } else {
        // A relative path from the case's working folder, the root.
        if (path.size() < 2 || path[1] != ':') path = "C:\\kd\\" + path;
        std::vector<std::string> names;
        std::string name;
        std::istringstream parts(std::regex_replace(path, std::regex("/"), "\\"));
        // All parts are collected first because the rule for dots depends on whether a part is the
        // last one. For example, "w\..\SAV.\f. " goes through "C:\kd\w\..\SAV.\f. " to
        // "c:\kd\sav\f".
        std::vector<std::string> all;
        while (std::getline(parts, name, '\\')) all.push_back(name);
        for (std::size_t i = 0; i < all.size(); ++i) {
            std::string part = all[i];
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // The first name is the drive, which ".." cannot remove: "C:\..\a" reads as
                // "c:\a".
                if (names.size() > 1) names.pop_back();
                continue;
            }
            if (i + 1 < all.size()) {
                if (part.ends_with('.')) part.pop_back();
            } else {
                part.erase(part.find_last_not_of(". ") + 1);
            }
            names.push_back(part);
        }
        path.clear();
        for (const auto& n : names) path += (path.empty() ? "" : "\\") + n;
    }
    // The cast keeps std::tolower defined for the bytes of UTF-8 names, which are negative where
    // char is signed.
    for (char& ch : path) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return path;
}

// Whether the Windows program's one box says it could not reopen a file of
// the case (error 3, or another file found) that it had found, where Wine's
// final path of that file is not the file's own name: the box names the path
// as asked, which leads to the file, or as Wine's final path gave it.
bool FinalPathMisread(const Outcome& windows, const std::vector<TreeEntry>& tree) {
    if (windows.run.boxes.size() != 1) return false;
    const std::string& box = windows.run.boxes[0].text;
    if (!box.ends_with("(error 3)") && box.find("was changed by another program") == std::string::npos &&
        box.find("他のプログラムによって変更されました") == std::string::npos)
        return false;
    // The Japanese bracket takes three bytes in UTF-8, the plain quote one. If the text has
    // neither, npos + 1 wraps to 0, which the check two lines below rejects.
    const std::size_t open = box.find("「") != std::string::npos ? box.find("「") + 3 : box.find('"') + 1;
    // A closing mark that is not found gives npos, the largest value, so min picks the one that is
    // there.
    const std::size_t close = std::min(box.find("」", open), box.find('"', open));
    if (open == std::string::npos + 1 || close == std::string::npos) return false;
    const std::string named = box.substr(open, close - open);
    return std::any_of(tree.begin(), tree.end(), [&](const TreeEntry& entry) {
        if (entry.kind != TreeEntry::Kind::File) return false;
        std::string own = "C:\\kd\\" + entry.path;
        std::replace(own.begin(), own.end(), '/', '\\');
        const std::string given = WineFinalPath(entry.path);
        std::string lowerOwn = own;
        for (char& ch : lowerOwn) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Requiring given != own keeps ordinary names from being excused. For the entry "d./f" the
        // file's own path is "C:\kd\d.\f" and Wine's is "C:\kd\d\f"; a box naming "C:\kd\d\f"
        // matches as given, and one naming "\\?\C:\kd\d.\f" matches as the path asked for.
        return given != own && (named == given || ReadAsWin32(named) == lowerOwn);
    });
}

// Disagreements docs/wine-oracle.md names, with the reason; nothing else is accepted.
std::optional<std::string> AcceptedBecause(const Outcome& windows, const Outcome& linux,
                                           const DifferentialCase& c) {
    // RunCase asks only after Differences has found something, and the first reason that fits is
    // returned, so the order of the checks decides which one a case is counted under. The returned
    // sentence is also the key that groups cases in the tally.
    const std::string& caseSummary = c.summary;
    const auto lacksCharacters = [](const Outcome& outcome) {
        return ShowsText(outcome, "code page cannot express") ||
               ShowsText(outcome, "コード ページで表せない");
    };
    // If both programs show this message, their difference lies elsewhere and is not excused here.
    if (lacksCharacters(windows) && !lacksCharacters(linux)) {
        return "FOLDER holds a character the Windows program's ANSI code page lacks; the Linux program's is "
               "UTF-8, which lacks none";
    }
    // Exactly one difference may remain once DOSATTRIB is set aside, so a box or file that differs
    // besides the filter keeps the case a disagreement.
    if (windows.run.dialog && linux.run.dialog && windows.run.dialog->filter.find('?') != std::string::npos &&
        Differences(WithoutDosAttributes(windows), WithoutDosAttributes(linux)).size() == 1) {
        return "the dialog's Japanese filter text passes the ANSI functions, so a code page without it "
               "shows \"???\"";
    }
    // This depends on the wording of the case's summary: if the generator describes a FIFO
    // differently, the check here has to change with it.
    if (caseSummary.find(": fifo") != std::string::npos && ShowsText(windows, "(error 87)") &&
        linux.run.dialog) {
        return "a FIFO has no Win32 form: Wine cannot read its details (error 87); the Linux program sees no "
               "file and offers the dialog";
    }
    if (ShowsText(windows, "(error 1177)") && !ShowsText(linux, "(error 1177)")) {
        return "Wine ends with error 1177 and loses a name where two names differ only in case; the Linux "
               "program keeps both";
    }
    if (FinalPathMisread(windows, c.tree)) {
        return "a save below a folder whose name ends in a dot, or named with one: Wine's "
               "GetFinalPathNameByHandle drops a final dot of a folder's name and every final dot "
               "and space of the last name, so the Windows program reopens the save by a name that "
               "leads elsewhere (error 3, or another file); the Linux program reopens the file it found";
    }
    const auto tooLong = [](const Outcome& outcome) {
        return ShowsText(outcome, "is too long for this program") ||
               ShowsText(outcome, "のパスはこのプログラムには長すぎます");
    };
    // The English text begins with the failure, while the Japanese one puts the path first, hence
    // starts_with for the one and find for the other. The same holds for error 234 below.
    const auto openFailed206 = [](const Outcome& outcome) {
        return outcome.run.boxes.size() == 1 && outcome.run.boxes[0].text.ends_with("(error 206)") &&
               (outcome.run.boxes[0].text.starts_with("Cannot open") ||
                outcome.run.boxes[0].text.find("を開けません") != std::string::npos);
    };
    const auto resolveFailed234 = [](const Outcome& outcome) {
        return outcome.run.boxes.size() == 1 && outcome.run.boxes[0].text.ends_with("(error 234)") &&
               (outcome.run.boxes[0].text.starts_with("Cannot find where") ||
                outcome.run.boxes[0].text.find("の実際の場所を調べられません") != std::string::npos);
    };
    // The equal exit status and equal snapshots are part of the condition: the two refusals may
    // differ in wording, but not in what they leave on disk.
    if (resolveFailed234(windows) && tooLong(linux) && linux.run.boxes.size() == 1 &&
        windows.run.exitStatus == linux.run.exitStatus && windows.files == linux.files) {
        return "both refuse a save whose full path is too long and change nothing: under Wine the "
               "Windows program cannot ask for the final path of a save found by a relative FOLDER "
               "whose full path passes 260 characters (GetFinalPathNameByHandleA, error 234); the "
               "Linux program refuses it as too long by that path's length";
    }
    if (openFailed206(windows) && tooLong(linux) && linux.run.boxes.size() == 1 &&
        windows.run.exitStatus == linux.run.exitStatus && windows.files == linux.files) {
        return "both refuse a save whose full path is too long and change nothing: Wine's ANSI "
               "file calls refuse a name of more than 260 characters (error 206), and the path Wine "
               "gives the save found by a relative FOLDER or one with \\.\\ is longer than FOLDER's "
               "text; the Linux program refuses it as too long by that path's length";
    }
    // As there was some difference to begin with, none remaining here means that the attribute was
    // all of it.
    if (Differences(WithoutDosAttributes(windows), WithoutDosAttributes(linux)).empty()) {
        return "user.DOSATTRIB of a replaced save: Wine writes it anew from the attributes it knows, the "
               "Linux program copies it as it was";
    }
    return std::nullopt;
}

// Owns what the cases share: the temporary folder, the Wine prefix in it, the display and the held
// program. BeginRound has to come before a round's runs, since it installs the round's registry
// and drives and starts the server. It also changes the test process's own environment until it is
// destroyed, so two sessions must not overlap.
class Session {
public:
    Session() {
        // mkdtemp writes the chosen name over the X's in place, so it needs a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "kolvetx-diff-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        folder_ = pattern;
        fs::create_directories(folder_ / "outside");
        // A home of the session's own, set before the prefix is made: Wine links
        // the prefix's Desktop and Documents into the home, and the dialog shows
        // them; another test's files there are none of this one's.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            // Only variables that were set are remembered; the destructor unsets the others
            // instead of leaving them empty.
            if (const char* was = std::getenv(name)) saved_[name] = was;
            const fs::path folder = folder_ / "home" / (std::string(name) == "HOME" ? "" : name);
            fs::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
        prefix_ = std::make_unique<WinePrefix>(folder_ / "prefix");
        // The prefix and the display must both exist before the first Wine call, because
        // BaseEnvironment takes values from each.
        display_ = std::make_unique<VirtualDisplay>();
        // A desktop of Wine's own: without a window manager on the display,
        // each window of the program would wait for one to map it.
        Wine({kWine, "reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f"});
        Wine({kWine, "reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default", "/d",
              "800x600", "/f"});
        StopWine();
    }
    ~Session() {
        // The order matters: the held program ends before its server, and StopWine still needs the
        // prefix and the display for its environment. The folder goes last, when nothing runs from
        // it.
        held_.reset();
        StopWine();
        display_.reset();
        prefix_.reset();
        Clear(folder_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            if (const auto was = saved_.find(name); was != saved_.end()) {
                setenv(name, was->second.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

    // Lies in the prefix's drive_c, so the Windows program sees the same files as C:\kd.
    fs::path Root() const { return folder_ / "prefix" / "drive_c" / "kd"; }
    // Stands apart from Root, so RunOne neither clears it between runs nor lists it in a snapshot.
    fs::path Outside() const { return folder_ / "outside"; }

    // Wine reads the registry when its server starts: the server ends, the
    // round's keys replace the game's, and a new server starts.
    void BeginRound(const DifferentialRound& round) {
        held_.reset();
        // The server keeps the registry in memory and writes it to the prefix's files as it ends.
        // Editing system.reg before that would have the edit overwritten.
        StopWine();
        const fs::path file = folder_ / "prefix" / "system.reg";
        std::istringstream lines(ReadText(file));
        std::string kept;
        bool skipping = false;
        for (std::string line; std::getline(lines, line);) {
            // A section runs from its header to the next one, so skipping changes only at a "["
            // line and the values below follow it. Headers are compared in lower case and by their
            // beginning, so subkeys go too, and a later round does not inherit keys from an
            // earlier one. The file doubles its backslashes, hence four in the source.
            if (line.starts_with("[")) {
                std::string lower = line;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                skipping = lower.starts_with("[software\\\\wow6432node\\\\pelquin") ||
                           lower.starts_with("[software\\\\pelquin");
            }
            if (!skipping) kept += line + "\n";
        }
        kept += "\n" + round.registryBlock;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
        // create_symlink throws if the link exists, so the previous round's links go first; an
        // error for one that was never made is ignored. A round that used a letter other than
        // these two would need it added here.
        for (const char letter : {'k', 'q'}) {
            std::error_code ignored;
            fs::remove(folder_ / "prefix" / "dosdevices" / (std::string(1, letter) + ":"), ignored);
        }
        for (const DriveLink& drive : round.drives) {
            fs::create_symlink(drive.target,
                               folder_ / "prefix" / "dosdevices" / (std::string(1, drive.letter) + ":"));
        }
        // With -p the server stays up when no program is connected, so one server, with this
        // round's registry, serves all cases of the round.
        Wine({kWineServer, "-p"});
        held_ = std::make_unique<HeldProgram>(std::vector<std::string>{kWine, "cmd.exe"},
                                              BaseEnvironment("C.UTF-8"));
    }

    std::map<std::string, std::string> BaseEnvironment(const std::string& locale) const {
        auto environment = prefix_->Environment();
        // Wine takes its ANSI code page from the locale, so this is how a case chooses its code
        // page. LC_ALL overrides any other LC_ variable that is inherited.
        environment["LANG"] = locale;
        environment["LC_ALL"] = locale;
        environment["DISPLAY"] = display_->name();
        // The program held to keep Wine's desktop is not the game.
        environment["KOLVETX_NOT_THE_GAME"] = "cmd.exe";
        return environment;
    }

private:
    void Wine(const std::vector<std::string>& argv) {
        RunChild({argv, folder_, BaseEnvironment("C.UTF-8"), "", std::chrono::seconds(120)});
    }
    // -k tells the server to end and -w waits until it has, so that the registry files are
    // complete and no longer written when this returns.
    void StopWine() {
        Wine({kWineServer, "-k"});
        Wine({kWineServer, "-w"});
    }

    fs::path folder_;
    std::map<std::string, std::string> saved_;  // the environment's values the session replaced
    std::unique_ptr<WinePrefix> prefix_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<HeldProgram> held_;
};

// One tally collects the results of all rounds of a test. RunCase enters each case in exactly one
// of the three places.
struct Tally {
    std::size_t agreed = 0;
    std::map<std::string, std::vector<std::string>> accepted;  // reason: the cases
    std::vector<std::string> disagreements;
};

// A named folder below the root is removed with the rest between runs, so it has to come from the
// case's own tree.
fs::path WorkingFolder(const Session& session, const DifferentialRound& round) {
    if (round.workingFolder == "-") return session.Outside();
    return round.workingFolder.empty() ? session.Root() : session.Root() / round.workingFolder;
}

Outcome RunOne(Session& session, const DifferentialRound& round, const DifferentialCase& c, bool windows) {
    const fs::path root = session.Root();
    // The tree is built for each program separately, so the second never sees what the first one
    // changed.
    Materialize(root, c.tree);
    RunRequest request;
    request.workingFolder = WorkingFolder(session, round);
    request.environment = session.BaseEnvironment(c.locale);
    request.pick = c.pick;
    Outcome outcome;
    // SetUp has checked both variables, so dereferencing them is valid within these tests.
    outcome.run = windows ? RunWindowsProgram(*Environment("KOLVETX_WINDOWS_BUILD"), request)
                          : RunLinuxProgram(*Environment("KOLVETX_LINUX_PROGRAM"), request);
    // The snapshot has to be taken before Clear, which removes the files and resets their
    // permissions.
    outcome.files = Take(root);
    Clear(root);
    return outcome;
}

// The Linux program names a file by its Linux path where the Windows program
// names it below drive C:; the names below the root are compared, as the
// Windows program would write them.
Outcome NamedAsWindows(Outcome linux, const std::string& root) {
    for (SeenBox& box : linux.run.boxes) {
        std::string& text = box.text;
        // Searching with the "/" keeps a folder whose name merely begins like the root from
        // matching. With the root /p/kd, '"/p/kd/a/b"' becomes '"C:\kd\a\b"'.
        for (std::size_t at = text.find(root + "/"); at != std::string::npos;
             at = text.find(root + "/", at)) {
            const std::size_t from = at + root.size();
            // The path ends at the closing quote of either language, or at the end of the text.
            // Only that stretch has its slashes turned, so the rest of the message stays as it
            // was.
            const std::size_t close = std::min({text.find("」", from), text.find('"', from), text.size()});
            std::string below = text.substr(from, close - from);
            std::replace(below.begin(), below.end(), '/', '\\');
            const std::string named = "C:\\kd" + below;
            text.replace(at, close - at, named);
            // Continues after the inserted path, so a text that names several files has each one
            // rewritten.
            at += named.size();
        }
    }
    return linux;
}

void RunCase(Session& session, const DifferentialRound& round, const DifferentialCase& c, Tally& tally,
             bool verbose) {
    const Outcome windows = RunOne(session, round, c, true);
    const Outcome linux = NamedAsWindows(RunOne(session, round, c, false), session.Root().string());
    const auto differences = Differences(windows, linux);
    const std::string head = c.id + "  " + round.summary + "\n  " + c.summary + "\n";
    if (verbose) std::cout << head << "Windows:\n" << Show(windows) << "Linux:\n" << Show(linux);
    // A negative status leaves nothing to measure the Linux program against. The check comes
    // before the comparison, so two runs that failed alike are not counted as agreeing.
    if (windows.run.exitStatus < 0) {
        tally.disagreements.push_back(head + "  the Windows run did not end properly:\n" + windows.run.log);
        return;
    }
    if (differences.empty()) {
        ++tally.agreed;
        return;
    }
    if (const auto reason = AcceptedBecause(windows, linux, c)) {
        tally.accepted[*reason].push_back(c.id);
        return;
    }
    std::string text = head;
    for (const auto& d : differences) text += "  " + d + "\n";
    // Printed at once, since Report lists the failures only after the last round.
    std::cout << "disagreement: " << text << std::flush;
    tally.disagreements.push_back(text);
}

void Report(const Tally& tally) {
    std::size_t accepted = 0;
    for (const auto& [reason, ids] : tally.accepted) accepted += ids.size();
    std::cout << "differential: " << tally.agreed << " agreed, " << accepted << " accepted, "
              << tally.disagreements.size() << " disagreed\n";
    for (const auto& [reason, ids] : tally.accepted) {
        std::cout << "  accepted (" << ids.size() << "): " << reason << "\n   ";
        for (const auto& id : ids) std::cout << " " << id;
        std::cout << "\n";
    }
    // ADD_FAILURE does not stop the test, so each disagreement is listed. Accepted cases are
    // printed above but fail nothing.
    for (const auto& text : tally.disagreements) ADD_FAILURE() << "disagreement:\n" << text;
}

class Differential : public testing::Test {
protected:
    void SetUp() override {
        // Without a Windows build there is no oracle and the test is skipped; with one, a missing
        // Linux program is a failure.
        if (!Environment("KOLVETX_WINDOWS_BUILD"))
            GTEST_SKIP() << "KOLVETX_WINDOWS_BUILD names no Windows build";
        ASSERT_TRUE(Environment("KOLVETX_LINUX_PROGRAM")) << "KOLVETX_LINUX_PROGRAM names no program";
        // Made once per suite, as a prefix and a display are costly to set up, and only after the
        // checks above, so a skipped run makes none.
        if (!session_) session_ = std::make_unique<Session>();
    }
    // DisagreedOnce inherits this and the pointer, so each of the two suites ends its own session
    // and the next one starts afresh.
    static void TearDownTestSuite() { session_.reset(); }
    inline static std::unique_ptr<Session> session_;
};

constexpr std::size_t kDefaultCasesPerRound = 10;

// Runs one case "<round seed>/<index>" with its round's registry.
Tally ReplayCase(Session& session, const std::string& id, bool verbose) {
    const auto slash = id.find('/');
    const auto seed = std::stoull(id.substr(0, slash));
    const auto index = std::stoull(id.substr(slash + 1));
    // The round gets at least the default number of cases, and enough to hold the index:
    // "300001/6" makes ten cases and runs the seventh, while index 12 makes thirteen.
    const auto round =
        MakeRound(seed, session.Root().string(), std::max<std::size_t>(index + 1, kDefaultCasesPerRound));
    Tally tally;
    session.BeginRound(round);
    RunCase(session, round, round.cases[index], tally, verbose);
    return tally;
}

TEST_F(Differential, GeneratedRoundsAgree) {
    // A named case replaces the whole run; the seed, round and case counts are then not read.
    if (const auto one = Environment("KOLVETX_DIFF_CASE")) {
        Report(ReplayCase(*session_, *one, true));
        return;
    }
    const std::uint64_t first = Number("KOLVETX_DIFF_SEED", 1);
    const std::uint64_t rounds = Number("KOLVETX_DIFF_ROUNDS", 24);
    const std::uint64_t perRound = Number("KOLVETX_DIFF_CASES", kDefaultCasesPerRound);
    Tally tally;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        // Leaves each first seed a range of 100000 round seeds: first seed 3 with r = 1 gives
        // 300001, the number a case's id begins with.
        const auto round = MakeRound(first * 100000 + r, session_->Root().string(), perRound);
        session_->BeginRound(round);
        for (const auto& c : round.cases) RunCase(*session_, round, c, tally, false);
        std::cout << "round " << r + 1 << "/" << rounds << " (seed " << round.seed << "): " << tally.agreed
                  << " agreed, " << tally.disagreements.size() << " disagreed so far" << std::endl;
    }
    Report(tally);
}

void PrintCoverage(const CoveringSet& set) {
    std::ostringstream out;
    out << "covering set: " << set.rounds.size()
        << " rounds, form x place (rounds; - where the place cannot hold "
        << "the form):\n";
    out << std::string(18, ' ');
    // The table relies on the order of the dimensions: values[0] holds the forms, one per row, and
    // values[1] the places, one per column.
    for (const auto& place : set.values[1]) out << std::setw(10) << place;
    out << "\n";
    for (std::size_t f = 0; f < set.formAtPlace.size(); ++f) {
        // std::left stays in force until changed, so std::right restores the alignment of the
        // counts; setw applies only to the next item.
        out << std::left << std::setw(18) << set.values[0][f] << std::right;
        for (const int count : set.formAtPlace[f])
            out << std::setw(10) << (count < 0 ? "-" : std::to_string(count));
        out << "\n";
    }
    for (const auto& pair : set.pairs) {
        out << "  " << set.dimensions[pair.first] << " x " << set.dimensions[pair.second] << ": "
            << pair.covered << " of " << pair.possible << " pairs\n";
    }
    std::cout << out.str() << std::flush;
}

// Every name form at every place of the save's path, with every value type,
// length and start of FOLDER, each pair of them in some round.
TEST_F(Differential, CoveringSetAgrees) {
    const CoveringSet set = MakeCoveringSet(session_->Root().string());
    PrintCoverage(set);
    // The set's completeness is checked before any program runs. A gap is a failure of its own,
    // but the rounds that exist still run.
    for (const auto& pair : set.pairs) {
        EXPECT_EQ(pair.covered, pair.possible)
            << set.dimensions[pair.first] << " x " << set.dimensions[pair.second] << " not all covered";
    }
    const auto only = Environment("KOLVETX_DIFF_COVER");
    Tally tally;
    for (std::size_t r = 0; r < set.rounds.size(); ++r) {
        // N counts from 0 while the progress line counts from 1, so N = 0 runs "covering round 1".
        // The comparison is by text, so "07" selects nothing.
        if (only && std::to_string(r) != *only) continue;
        const auto& round = set.rounds[r];
        session_->BeginRound(round);
        for (const auto& c : round.cases) RunCase(*session_, round, c, tally, only.has_value());
        std::cout << "covering round " << r + 1 << "/" << set.rounds.size() << ": " << tally.agreed
                  << " agreed, " << tally.disagreements.size() << " disagreed so far" << std::endl;
    }
    Report(tally);
}

// Cases that once disagreed, each with what was mended.
struct Row {
    // The id only makes sense together with the generator: if MakeRound draws differently for the
    // same seed, the id stands for another case and the row no longer tests what it describes.
    const char* id;
    const char* mended;
};

// GoogleTest finds this by its name and prints the id for a parameter, where it would otherwise
// dump the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.id; }

class DisagreedOnce : public Differential, public testing::WithParamInterface<Row> {};

TEST_P(DisagreedOnce, NowAgrees) {
    const Tally tally = ReplayCase(*session_, GetParam().id, false);
    // Names the behaviour that has been lost again; Report then adds the details of the
    // disagreement itself.
    EXPECT_TRUE(tally.disagreements.empty()) << GetParam().mended;
    Report(tally);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DisagreedOnce,
    testing::Values(
        Row{"100002/0", "a wildcard in a folder name is error 123 before the drive is looked for"},
        Row{"300001/6", "a hidden save beside a visible case twin is probed as Wine lists it"},
        Row{"300005/2", "\\\\?\\C:\\... names the drive's path"},
        Row{"300005/8", "\\\\?\\C:\\... with hidden folders and case twins"},
        Row{"300007/6", "a save that is a link to itself is no file: the dialog, not error 1921"},
        Row{"300003/7", "a looping save link beside case twins and attributes"},
        Row{"400138/1", "a rooted FOLDER from C:\\kd\\w starts at C:\\, the current folder's drive"},
        Row{"10000000013/2",
            "a folder at the save's name beside a file twin: the probe lists only the entry the name leads "
            "to"}),
    [](const testing::TestParamInfo<Row>& tested) {
        // GoogleTest allows only letters, digits and underscores in these names, so "100002/0"
        // becomes "Case100002_0".
        std::string name = tested.param.id;
        for (char& c : name) c = c == '/' ? '_' : c;
        return "Case" + name;
    });

}  // namespace
