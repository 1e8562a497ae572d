// The store plugin's files and the path plugin's folders, without a window.
#include "shell/plugins/path_plugin.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "test_support.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::detail::StorePlugin;

// A fresh folder for one test, removed with its contents when the test leaves scope, including
// after a failed ASSERT, which returns from the test body.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer.
        std::string pattern = (fs::temp_directory_path() / "talvoru-store-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code, remove_all does not throw on a file system error, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

shell::PluginCall make_call(std::string command, nlohmann::json args, std::shared_ptr<shell::Responder> responder) {
    shell::PluginCall call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.responder = std::move(responder);
    return call;
}

// Calls one plugin command and answers what it resolved or rejected with.
shell_test::Answer call(StorePlugin& plugin, const std::string& command, nlohmann::json args) {
    auto responder = std::make_shared<shell_test::RecordingResponder>();
    shell::PluginCall plugin_call = make_call(command, std::move(args), responder);
    EXPECT_TRUE(plugin.handle(plugin_call)) << command;
    // Read straight after handle returns, so this helper fits commands that answer before
    // returning; a later answer would count as none.
    auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << command;
    // The count check above does not stop the test, so an empty list still needs an answer to
    // return, here a failed one.
    return answers.empty() ? shell_test::Answer{false, nullptr} : answers.front();
}

TEST(ShellStore, WritesAWholeFileByRenameAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto file = folder.path / "app" / "settings.json";
    // The result is an optional error text, so false means success. The app folder does not exist
    // yet; the write has to create it.
    ASSERT_FALSE(shell::detail::write_store_file(file, Json{{"zoom", 110}, {"theme", "nord"}}));
    // A rename brings the new file's own mode along, so 0600 survives the second write only if the
    // writer carries it over.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    ASSERT_FALSE(shell::detail::write_store_file(file, Json{{"zoom", 125}}));
    EXPECT_EQ(Json::parse(read_text(file)), (Json{{"zoom", 125}}));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"settings.json"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the old file's mode is kept";
    EXPECT_EQ(shell::detail::read_store_file(file).value(), (Json{{"zoom", 125}}));
}

TEST(ShellStore, AFailedRenameReportsAndCleansUp) {
    TempFolder folder;
    // A non-empty folder where the file should be: the rename cannot replace it.
    const auto file = folder.path / "settings.json";
    // Creates settings.json as a folder, because write_text makes the parent of the file it
    // writes.
    write_text(file / "keep", "x");
    const auto error = shell::detail::write_store_file(file, Json{{"zoom", 125}});
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("settings.json"), std::string::npos) << *error;
    // A temporary file left beside the target would show up as a second name.
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_text(file / "keep"), "x");
}

TEST(ShellStore, ReadsMissingAsEmptyAndRefusesWhatIsNotAnObject) {
    TempFolder folder;
    EXPECT_EQ(shell::detail::read_store_file(folder.path / "none.json").value(), Json::object());
    // In order: an object cut off before its brace, an array, an empty file and a valid null.
    // Unlike the missing file above, none of them counts as an empty store.
    for (const std::string text : {R"({"zoom": 12)", "[1, 2]", "", "null"}) {
        write_text(folder.path / "bad.json", text);
        EXPECT_FALSE(shell::detail::read_store_file(folder.path / "bad.json")) << text;
    }
}

TEST(ShellStore, ACutOffFileLoadsEmptyAndTheNextSaveWritesItWhole) {
    TempFolder folder;
    const auto file = folder.path / "settings.json";
    const std::string cut = R"({"theme": "nord", "zoom": 1)";
    write_text(file, cut);

    StorePlugin plugin(folder.path);
    const auto loaded = call(plugin, "load", {{"path", "settings.json"}});
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    const auto rid = loaded.value.get<int64_t>();
    EXPECT_EQ(call(plugin, "length", {{"rid", rid}}).value, 0);
    // Checked ahead of the save, which puts a new settings.json in place of the cut one.
    EXPECT_EQ(read_text(folder.path / "settings.json.corrupt"), cut) << "the bad file is kept for the user";

    EXPECT_TRUE(call(plugin, "set", {{"rid", rid}, {"key", "zoom"}, {"value", 150}}).ok);
    EXPECT_TRUE(call(plugin, "save", {{"rid", rid}}).ok);
    EXPECT_EQ(Json::parse(read_text(file)), (Json{{"zoom", 150}}));
}

TEST(ShellStore, SavedValuesSurviveANewPlugin) {
    TempFolder folder;
    {
        // Destroyed at the end of the block, so the second plugin has nothing but the saved file
        // to read from.
        StorePlugin plugin(folder.path);
        const auto rid = call(plugin, "load", {{"path", "settings.json"}}).value;
        call(plugin, "set", {{"rid", rid}, {"key", "locale"}, {"value", "es"}});
        call(plugin, "set", {{"rid", rid}, {"key", "paneSizes"}, {"value", {{"sidebar", 240}}}});
        ASSERT_TRUE(call(plugin, "save", {{"rid", rid}}).ok);
    }
    StorePlugin plugin(folder.path);
    const auto rid = call(plugin, "load", {{"path", "settings.json"}}).value;
    // get answers a pair, the value and whether the key exists, which tells a missing key from a
    // stored null.
    EXPECT_EQ(call(plugin, "get", {{"rid", rid}, {"key", "locale"}}).value, Json::array({"es", true}));
    EXPECT_EQ(call(plugin, "get", {{"rid", rid}, {"key", "paneSizes"}}).value,
              Json::array({Json{{"sidebar", 240}}, true}));
    EXPECT_EQ(call(plugin, "get", {{"rid", rid}, {"key", "zoom"}}).value, Json::array({nullptr, false}));
}

TEST(ShellPath, TrailingSeparatorsAreCut) {
    // Trailing separators all go, except that a path made of nothing else keeps one: "///" becomes
    // "/", while an empty path stays empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/me/", "/home/me"},
        {"/home/me///", "/home/me"},
        {"/home/me", "/home/me"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(shell::detail::without_trailing_separators(path), expected) << path;
    }
}

TEST(ShellPath, HomeIsAnsweredWithoutATrailingSeparator) {
    // GLib reads HOME on its first call (each test runs in a process of its own under CTest).
    ::setenv("HOME", "/tmp/talvoru-home/", 1);
    auto responder = std::make_shared<shell_test::RecordingResponder>();
    auto home = make_call("resolve_directory", {{"directory", "home"}}, responder);
    ASSERT_TRUE(shell::detail::handle_path_plugin(home));
    // An unknown directory name is still handled, so the call returns true and the refusal goes
    // through the responder.
    auto unknown = make_call("resolve_directory", {{"directory", "music"}}, responder);
    ASSERT_TRUE(shell::detail::handle_path_plugin(unknown));

    const auto answers = responder->answers();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].ok);
    const auto answered = answers[0].value.get<std::string>();
    // If GLib read HOME before setenv, it keeps the earlier folder, so the exact answer is
    // compared only when the new value took effect. The check after this one holds either way.
    if (std::string(g_get_home_dir()) == "/tmp/talvoru-home/") {
        EXPECT_EQ(answered, "/tmp/talvoru-home");
    }
    EXPECT_TRUE(answered == "/" || !answered.ends_with('/')) << answered;
    EXPECT_FALSE(answers[1].ok);
}

}  // namespace
