// The backend's UI replaced, while the user lives, by one that answers as
// told and keeps what it was shown.
#include "ScriptedUser.h"

#include "ui.h"

struct ScriptedUser::State {
    std::vector<Box> boxes;
    std::vector<std::string> notes;
    std::optional<Dialog> dialog;
    std::optional<std::string> pick;  // empty: cancel
    std::unique_ptr<Ui> replaced;

    class Scripted;
};

class ScriptedUser::State::Scripted final : public Ui {
public:
    explicit Scripted(State& state) : state_(state) {}

    UiResult Message(const MessageRequest& request) override {
        state_.boxes.push_back({request.text, request.errorIcon});
        return {UiEnd::Answered, {}, 0, {}};
    }
    // A note is a line of its own, never a box: not one of Boxes().
    UiResult Note(const std::string& text) override {
        state_.notes.push_back(text);
        return {UiEnd::Answered, {}, 0, {}};
    }
    // Shows the first filter, as a dialog opens on it.
    UiResult ChooseFile(const FileRequest& request) override {
        Dialog shown{{}, request.folder};
        if (!request.filters.empty())
            shown.filter = request.filters[0].description + '\0' + request.filters[0].patterns;
        state_.dialog = std::move(shown);
        if (!state_.pick || state_.pick->empty()) return {UiEnd::Cancelled, {}, 0, {}};
        return {UiEnd::Answered, *state_.pick, 0, {}};
    }
    // Told nothing about lists, this user cancels them.
    UiResult ChooseRow(const ListRequest&) override { return {UiEnd::Cancelled, {}, 0, {}}; }
    void Remark(const std::string&) override {}

private:
    State& state_;
};

ScriptedUser::ScriptedUser() : state_(std::make_unique<State>()) {
    state_->replaced = UseUi(std::make_unique<State::Scripted>(*state_));
}

ScriptedUser::~ScriptedUser() { UseUi(std::move(state_->replaced)); }

void ScriptedUser::WillPick(const std::string& path) { state_->pick = path; }
void ScriptedUser::WillCancel() { state_->pick = std::string(); }

std::vector<ScriptedUser::Box> ScriptedUser::Boxes() { return state_->boxes; }

std::optional<ScriptedUser::Dialog> ScriptedUser::ShownDialog() { return state_->dialog; }

std::vector<std::string> ScriptedUser::Notes() { return state_->notes; }
