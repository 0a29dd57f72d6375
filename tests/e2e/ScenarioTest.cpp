// Each scenario of the table against each program: the Linux program of this
// build and the Windows program named by KOLVETX_WINDOWS_BUILD.
#include "RunRecord.h"
#include "ScenarioFiles.h"
#include "Scenarios.h"
#include "VirtualDisplay.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>

// Outside the unnamed namespace because GoogleTest looks for it in the namespace of Scenario.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

namespace {

enum class Backend { Linux, Windows };

const char* NameOf(Backend backend) { return backend == Backend::Linux ? "Linux" : "Windows"; }

// A variable set to nothing counts as not set.
std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

// One prefix and one display for all scenarios of a run: wineboot takes a while.
struct Session {
    std::filesystem::path root;
    std::unique_ptr<WinePrefix> prefix;
    std::unique_ptr<VirtualDisplay> display;

    Session() {
        // mkdtemp replaces the six X in this string itself, so afterwards it holds the name of the
        // folder made.
        std::string pattern = (std::filesystem::temp_directory_path() / "kolvetx-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        root = pattern;
        try {
            prefix = std::make_unique<WinePrefix>(root / "prefix");
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the folder
            // has to be removed here. The error code keeps a failed removal from hiding the first
            // exception.
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
            throw;
        }
    }
    ~Session() {
        // Both are ended before the folder is removed. Left to themselves, the members would go
        // only after this body, when the prefix's folder was already deleted.
        prefix.reset();
        display.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

bool Matches(const ExpectedBox& expected, const std::string& text) {
    switch (expected.match) {
        case ExpectedBox::Match::Exact:
            return text == expected.text;
        case ExpectedBox::Match::Prefix:
            return text.starts_with(expected.text);
        case ExpectedBox::Match::AnyOtherThanFinished:
            // An empty box does not pass as a failure message.
            return !text.empty() && text != kFinishedText;
    }
    return false;
}

std::string Describe(const ExpectedBox& expected) {
    switch (expected.match) {
        case ExpectedBox::Match::Exact:
            return std::string("\"") + expected.text + "\"";
        case ExpectedBox::Match::Prefix:
            return std::string("\"") + expected.text + "...\"";
        case ExpectedBox::Match::AnyOtherThanFinished:
            return "a failure message";
    }
    return {};
}

class ScenarioTest : public testing::TestWithParam<std::tuple<Backend, Scenario>> {
protected:
    // Ends the shared session after the suite's last scenario instead of at the exit of the
    // process.
    static void TearDownTestSuite() { session_.reset(); }

    // Made by the first scenario that runs; a failure is told to every scenario
    // rather than tried again.
    static Session& SharedSession() {
        if (!sessionFailure_.empty()) throw std::runtime_error(sessionFailure_);
        if (!session_) {
            try {
                session_ = std::make_unique<Session>();
            } catch (const std::exception& failure) {
                sessionFailure_ = failure.what();
                throw;
            }
        }
        return *session_;
    }

    inline static std::unique_ptr<Session> session_;
    inline static std::string sessionFailure_;
};

void CheckBoxes(const Scenario& scenario, const RunRecord& run) {
    // ASSERT leaves only this function, so the dialog and the files are still checked. It also
    // keeps the loop from indexing past the shorter list.
    ASSERT_EQ(run.boxes.size(), scenario.boxes.size()) << "message boxes shown";
    for (std::size_t i = 0; i < run.boxes.size(); ++i) {
        const SeenBox& seen = run.boxes[i];
        const ExpectedBox& expected = scenario.boxes[i];
        EXPECT_TRUE(Matches(expected, seen.text))
            << "box " << i << " reads \"" << seen.text << "\", expected " << Describe(expected);
        // The icon and the buttons are compared only where the run could see them; the terminal
        // interface leaves both unset.
        if (seen.icon) {
            EXPECT_EQ(*seen.icon, expected.criticalIcon) << "icon of box " << i;
        }
        if (seen.buttons) {
            EXPECT_EQ(*seen.buttons, 1) << "buttons of box " << i << " (OK only)";
        }
    }
}

void CheckDialog(const Scenario& scenario, const RunRecord& run, const std::string& startFolder) {
    ASSERT_EQ(run.dialog.has_value(), scenario.dialogExpected) << "open-file dialog offered";
    // Reached without a dialog only when none was expected.
    if (!run.dialog) return;
    EXPECT_EQ(run.dialog->filter, kFilterDescription);
    EXPECT_EQ(run.dialog->pattern, kFilterPattern);
    EXPECT_EQ(run.dialog->folder, startFolder) << "the initial folder is the current one";
    if (run.dialog->owner) {
        EXPECT_EQ(*run.dialog->owner, "frmComm") << "the dialog's owner window";
    }
}

// The file ends as the table says, and nothing but it (and a backup of its old
// bytes, should the program keep one) is left in its folder.
void CheckFile(FileOutcome outcome, const std::filesystem::path& file, const Bytes& before) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is gone";
    const Bytes after = ReadBytes(file);
    // The length of the old bytes is kept in both outcomes, since Patched overwrites and never
    // extends.
    const Bytes expected = outcome == FileOutcome::Patched ? Patched(before) : before;
    EXPECT_EQ(after.size(), before.size()) << "length of " << file;
    // Compared as a plain truth value so that a failure prints the message and not two whole
    // files.
    EXPECT_TRUE(after == expected) << file
                                   << (outcome == FileOutcome::Patched
                                           ? " is not the old bytes with 608-991 set to 0xFF"
                                           : " was changed");
    // A backup is allowed but not demanded; if there is one, it must hold the old bytes.
    const std::string backupName = file.filename().string() + ".bak";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name == file.filename().string()) continue;
        EXPECT_EQ(name, backupName) << "stray file left beside " << file;
        if (name == backupName) {
            EXPECT_TRUE(ReadBytes(entry.path()) == before) << "backup " << entry.path();
        }
    }
}

TEST_P(ScenarioTest, EndsAsTheTableSays) {
    const auto& [backend, scenario] = GetParam();
    const auto linuxProgram = PathFromEnvironment("KOLVETX_LINUX_PROGRAM");
    const auto windowsBuild = PathFromEnvironment("KOLVETX_WINDOWS_BUILD");
    if (backend == Backend::Linux) {
        // A missing Linux program is a failure, while a missing Windows build only skips the
        // scenario.
        ASSERT_TRUE(linuxProgram) << "KOLVETX_LINUX_PROGRAM names no program (ctest sets it)";
    } else if (!windowsBuild) {
        GTEST_SKIP() << "KOLVETX_WINDOWS_BUILD names no Windows build folder";
    }

    // Declared outside the assertion because a variable declared within it would end with the
    // macro's own block.
    Session* session = nullptr;
    ASSERT_NO_THROW(session = &SharedSession());
    // Made by the first Windows scenario and then kept in the session, so a run with Linux
    // scenarios alone starts no display.
    if (backend == Backend::Windows && !session->display) {
        ASSERT_NO_THROW(session->display = std::make_unique<VirtualDisplay>());
    }

    // A folder of its own for each program and scenario, so that no run sees files another has
    // changed.
    const auto root = session->root / (std::string(NameOf(backend)) + "-" + scenario.name);
    const ScenarioFiles files = MakeScenarioFiles(root, scenario);
    std::string folder = WindowsPathOf(files.installFolder) + (scenario.folderTrailingBackslash ? "\\" : "");
    // Replaces the folder set above, trailing backslash included, with a name that Windows does
    // not allow because of the "|".
    if (scenario.registry == RegistrySetup::InvalidFolder) folder = WindowsPathOf(root) + "\\bad|name";
    // Set for every scenario because the prefix, and with it the registry, is shared by all of
    // them.
    ASSERT_NO_THROW(session->prefix->SetUpRegistry(scenario.registry, folder));

    RunRequest request;
    request.workingFolder = files.startFolder;
    request.environment = session->prefix->Environment();
    if (session->display) request.environment["DISPLAY"] = session->display->name();
    // For any other answer the pick stays empty, which cancels the dialog.
    if (scenario.answer == DialogAnswer::PickOtherFile) request.pick = WindowsPathOf(files.other);

    const RunRecord run = backend == Backend::Linux ? RunLinuxProgram(*linuxProgram, request)
                                                    : RunWindowsProgram(*windowsBuild, request);
    // Adds the run's output to every failure reported from here on, including those in the Check
    // functions.
    SCOPED_TRACE("what the run wrote:\n" + run.log);

    EXPECT_EQ(run.exitStatus, scenario.exitStatus) << "exit status";
    CheckBoxes(scenario, run);
    // The Linux program names the folder by its Linux path, the Windows program by its path on
    // drive Z:.
    CheckDialog(scenario, run,
                backend == Backend::Linux ? files.startFolder.string() : WindowsPathOf(files.startFolder));
    if (scenario.saveSize > 0) {
        CheckFile(scenario.outcome, files.save, files.saveBytes);
    } else {
        // Without a save at the start, the program must not create one either.
        EXPECT_FALSE(std::filesystem::exists(files.save)) << "a save appeared at the built path";
    }
    if (scenario.otherSize > 0) {
        // The other file may change only when the user picked it; otherwise it must keep its bytes
        // whatever becomes of the save.
        const bool picked = scenario.answer == DialogAnswer::PickOtherFile;
        CheckFile(picked ? scenario.outcome : FileOutcome::Untouched, files.other, files.otherBytes);
    }
}

// Puts the program's name first, as in "Linux_" and the scenario's name, because each scenario
// occurs once for each program and GoogleTest needs distinct names.
std::string ScenarioName(const testing::TestParamInfo<ScenarioTest::ParamType>& info) {
    return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ScenarioTest,
                         testing::Combine(testing::Values(Backend::Linux, Backend::Windows),
                                          testing::ValuesIn(AllScenarios())),
                         ScenarioName);

}  // namespace
