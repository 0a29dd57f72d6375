// The Windows program under wine64, driven by uidriver.exe, whose transcript
// has one tab-separated line per event ("box\ttext=...\ticon=none").
#include "ChildProcess.h"
#include "RunRecord.h"

#include <sstream>

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

// Splits a line at its tabs: the first part goes out through event, the others become fields. Each
// is cut at its first '=', so a value may hold more of them, and a part without one is dropped.
// "box\ttext=a=b" gives event "box" and the field text with "a=b".
std::map<std::string, std::string> FieldsOf(const std::string& line, std::string& event) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::getline(parts, event, '\t');
    for (std::string part; std::getline(parts, part, '\t');) {
        const auto equals = part.find('=');
        if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    return fields;
}

// Labels are separated by bars, so "Yes|No" has one bar and counts 2. The empty list needs its own
// answer, or it would count as 1.
int CountButtons(const std::string& list) {
    if (list.empty()) return 0;
    int count = 1;
    for (const char c : list) count += c == '|' ? 1 : 0;
    return count;
}

// A driver directly in the build folder wins; otherwise the path in the build tree is returned
// without a look at whether it exists.
std::filesystem::path DriverIn(const std::filesystem::path& buildFolder) {
    const auto beside = buildFolder / "uidriver.exe";
    return std::filesystem::exists(beside) ? beside : buildFolder / "tools" / "uidriver" / "uidriver.exe";
}

}  // namespace

RunRecord RunWindowsProgram(const std::filesystem::path& buildFolder, const RunRequest& request) {
    ChildSpec spec;
    spec.argv = {kWine, DriverIn(buildFolder).string(), "--timeout", "60"};
    if (request.pick.empty()) {
        spec.argv.push_back("--cancel");
    } else {
        spec.argv.insert(spec.argv.end(), {"--pick", request.pick});
    }
    spec.argv.insert(spec.argv.end(), {"--", (buildFolder / "kolvetx.exe").string()});
    spec.workingFolder = request.workingFolder;
    spec.environment = request.environment;
    const ChildResult result = RunChild(spec);

    RunRecord record;
    record.log = result.out + result.err;
    // Stays empty until an "exit" line is read, which keeps a missing line apart from exit code 0.
    std::optional<int> transcriptExit;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::string event;
        auto fields = FieldsOf(line, event);
        // Looking up a field the line lacks yields an empty string, so a box without buttons gets
        // a count of 0 and one without an icon field gets false.
        if (event == "box") {
            record.boxes.push_back(
                {fields["text"], fields["icon"] == "present", CountButtons(fields["buttons"])});
        } else if (event == "dialog") {
            record.dialog =
                SeenDialog{fields["filter"], fields["pattern"], fields["folder"], fields["owner"]};
        } else if (event == "exit") {
            transcriptExit = std::stoi(fields["code"]);
        }
    }
    // The driver hands on the program's exit code; without its "exit" line the
    // driver itself failed, which no expected status may match.
    record.exitStatus =
        transcriptExit && !result.timedOut && result.exitStatus == *transcriptExit ? *transcriptExit : -1;
    return record;
}
