/*
 * Checks how a command template becomes a started program, first through the splitting and naming
 * helpers and then through the open_external command. A request carries a list of templates, a
 * path and perhaps a line; templates are tried in order and the first usable one is started. Its
 * words, with the placeholders filled in, are the answer, and when none can be used the detail
 * gives the reasons. Recorder is the program that gets started, and its record file shows the
 * folder and arguments that really arrived.
 */
#include "app/commands/external.hpp"

#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

namespace {

using app_test::Backend;
using app_test::Json;
using fixtures::TempDir;

TEST(ExternalTemplates, WordSplitting) {
    using Words = std::vector<std::string>;
    // Quotes group characters without ending a word, so a"b c"d is the single word ab cd, and a
    // quoted nothing is still a word. Inside quotes a backslash escapes a quote but otherwise
    // stays, which keeps Windows paths whole.
    struct Case {
        std::string text;
        Words words;
    } cases[] = {
        {"code  -g {path}:{line}", {"code", "-g", "{path}:{line}"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"C:\\Program Files\\ed.exe\" {path}", {"C:\\Program Files\\ed.exe", "{path}"}},
        {"\"say \\\"hi\\\"\" x", {"say \"hi\"", "x"}},
        {"\"a\\b\"", {"a\\b"}},
        {"a\xE2\x80\x83"
         "b",
         {"a", "b"}},  // an em space separates
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(app::external::split_template(c.text).value(), c.words) << c.text;
    EXPECT_EQ(app::external::split_template("code \"x").error(), "missing closing quote");
}

TEST(ExternalTemplates, ProgramNamesAndQuoting) {
    // Both kinds of slash end a folder, case is folded and a final .exe is dropped, so WT.EXE and
    // wt count as the same program. A bare .exe leaves an empty name.
    EXPECT_EQ(app::external::program_name("C:\\Windows\\System32\\cmd.exe"), "cmd");
    EXPECT_EQ(app::external::program_name("WT.EXE"), "wt");
    EXPECT_EQ(app::external::program_name("/usr/bin/bash"), "bash");
    EXPECT_EQ(app::external::program_name(".exe"), "");
    EXPECT_EQ(app::external::quoted_char(U'&'), "'&'");
    EXPECT_EQ(app::external::quoted_char(U'\''), "'\\''");
    EXPECT_EQ(app::external::quoted_char(U'\a'), "'\\u{7}'");
}

// A stand-in program that writes its folder and arguments to a file.
struct Recorder {
    // Has to stay the first member: program and record are built from it during initialisation.
    TempDir dir{"talvoru-external"};
    std::filesystem::path program = dir / "rec";
    std::filesystem::path record = dir / "record.txt";
    Recorder() {
        // The script writes to a .tmp name and renames it when complete, because wait_record polls
        // for existence and could otherwise read half a record. The folder comes first, then one
        // argument a line.
        fixtures::write_script(program, "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"" + record.string() +
                                            ".tmp\"; mv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
    }
    // An existing record is returned at once, so a test that starts the program again must remove
    // the old file first.
    std::string wait_record() const {
        fixtures::eventually([&] { return std::filesystem::exists(record); });
        return fixtures::read_file(record);
    }
};

// Wraps a success under "ok" and returns a failure bare, so a test can index the result either
// way. A null line is left out of the request altogether.
Json open(Backend& b, Json templates, std::string path, Json line = nullptr) {
    Json args{{"templates", std::move(templates)}, {"path", std::move(path)}};
    if (!line.is_null()) args["line"] = std::move(line);
    auto answer = b.call("open_external", args);
    return answer.ok ? Json{{"ok", answer.value}} : answer.value;
}

TEST(OpenExternal, ArgumentRules) {
    Backend b;
    Recorder r;
    auto file = r.dir / "f.txt";
    fixtures::write_file(file, "x");
    Json t = Json::array({r.program.string() + " {path}"});
    // Both arguments are wrong here, and the answer shows that the line is checked before the
    // path.
    EXPECT_EQ(open(b, t, "relative", 0)["detail"], "lines start at 1");
    EXPECT_EQ(open(b, t, file.string(), 10'000'001)["detail"], "at most 10000000");
    EXPECT_EQ(open(b, t, "relative")["detail"], "must be absolute");
    EXPECT_EQ(open(b, t, "relative")["message"], "Invalid argument path");
    Json missing = open(b, t, (r.dir / "absent").string());
    EXPECT_EQ(missing["code"], "external.not_found");
    EXPECT_EQ(missing["message"], "The path is not on disk");
    EXPECT_EQ(missing["detail"], (r.dir / "absent").string());
    EXPECT_TRUE(open(b, t, file.string(), 10'000'000).contains("ok"));
}

TEST(OpenExternal, StartsTheFirstUsableTemplateWithLineAndPath) {
    Backend b;
    Recorder r;
    auto file = r.dir / "src" / "a.rs";
    fixtures::write_file(file, "x");
    std::string rec = r.program.string();
    // The first template asks for a line and none was sent, so it is passed over and the second
    // one runs. The working folder is the file's parent.
    Json answer = open(b, Json::array({"editor --goto {path}:{line}", rec + " {path}"}), file.string());
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"], Json::array({rec, file.string()}));
    EXPECT_EQ(r.wait_record(), (r.dir / "src").string() + "\n" + file.string() + "\n");

    std::filesystem::remove(r.record);
    answer = open(b, Json::array({rec + " -g {path}:{line}"}), file.string(), 12);
    EXPECT_EQ(answer["ok"], Json::array({rec, "-g", file.string() + ":12"}));
    EXPECT_EQ(r.wait_record(), (r.dir / "src").string() + "\n-g\n" + file.string() + ":12\n");

    std::filesystem::remove(r.record);
    answer = open(b, Json::array({rec}), r.dir.path().string());  // a folder is its own working folder
    EXPECT_EQ(r.wait_record(), r.dir.path().string() + "\n");
}

TEST(OpenExternal, ShellCharactersNeverReachAShell) {
    Backend b;
    Recorder r;
    auto folder = r.dir / "a&b";
    std::filesystem::create_directories(folder);
    std::string rec = r.program.string();
    // The check looks for a shell behind wrappers such as env or a terminal, and inside a quoted
    // word. Plain "bash" is refused too, although it has no placeholder, because the path holds
    // '&'.
    std::vector<std::string> shells = {
        "sh -c \"vim {path}\"",
        "x-terminal-emulator -e sh -c \"vim {path}\"",
        "env bash -c \"cd {path}\"",
        "/usr/bin/env \"bash -c 'ls {path}'\"",
        "bash",
    };
    Json templates = Json::array();
    for (const auto& s : shells) templates.push_back(s);
    Json refused = open(b, templates, folder.string());
    EXPECT_EQ(refused["code"], "external.spawn_failed");
    std::string expected;
    for (const auto& s : shells)
        expected += (expected.empty() ? "" : "\n") + s + ": runs a shell, which would read '&' in the path";
    EXPECT_EQ(refused["detail"], expected);

    templates.push_back(rec + " {path}");  // not a shell: any path goes
    Json answer = open(b, templates, folder.string());
    EXPECT_EQ(answer["ok"], Json::array({rec, folder.string()}));
}

TEST(OpenExternal, ReportsWhyEachTemplateFailed) {
    Backend b;
    Recorder r;
    Json none = open(b, Json::array(), r.dir.path().string());
    EXPECT_EQ(none["code"], "external.spawn_failed");
    EXPECT_EQ(none["detail"], "");
    // Gives one line of detail for each template, in order. A program that could not start is
    // shown with the path filled in, while one with a bad quote or a missing line is shown as
    // written.
    Json all = open(b, Json::array({"/nonexistent/editor {path}", "code \"x", "   ", "ed {line}"}),
                    r.dir.path().string());
    EXPECT_EQ(all["message"], "The command could not be started");
    EXPECT_EQ(all["detail"],
              "/nonexistent/editor " + r.dir.path().string() + ": No such file or directory\n" +
                  "code \"x: missing closing quote\nThe command template is empty\ned {line}: needs a line");
}

}  // namespace
