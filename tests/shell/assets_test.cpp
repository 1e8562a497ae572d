#include "shell/bridge/args.hpp"
#include "shell/window/assets.hpp"
#include "shell/window/csp_hash.hpp"
#include "shell/bridge/ipc_script.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(ShellAssets, DecompressesWhatWasPacked) {
    std::string big;
    for (int i = 0; i < 100000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
    for (const std::string& original : {std::string(), std::string("<html></html>"), big}) {
        const auto out = shell::brotli_decompress(shell_test::brotli(original));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, original);
    }
}

TEST(ShellAssets, RefusesCorruptStreams) {
    const std::string packed = shell_test::brotli(std::string(5000, 'x') + "tail");
    EXPECT_FALSE(shell::brotli_decompress(packed.substr(0, packed.size() / 2)).has_value());
    EXPECT_FALSE(shell::brotli_decompress(packed + "trailing").has_value());
    EXPECT_FALSE(shell::brotli_decompress("not brotli at all").has_value());
}

TEST(ShellAssets, MimeTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-CRXOHxu2.js", "text/javascript"},
        {"/assets/index-BVFqJB1C.css", "text/css"},
        {"/assets/geist-latin-wght-normal.woff2", "font/woff2"},
        {"/favicon.svg", "image/svg+xml"},
        {"/noext", "application/octet-stream"},
        {"/dir.d/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(shell::mime_type_for(path), type) << path;
}

TEST(ShellAssets, LooksUpByExactPath) {
    shell_test::PackedFiles files;
    files.add("/index.html", "<html></html>");
    files.add("/assets/a.js", "1");
    files.assets.pages.push_back({"/index.html", {"'sha256-x'"}});
    EXPECT_NE(files.assets.find("/assets/a.js"), nullptr);
    EXPECT_EQ(files.assets.find("/assets/A.js"), nullptr);
    EXPECT_EQ(files.assets.find("assets/a.js"), nullptr);
    EXPECT_EQ(files.assets.hashes_for("/index.html").size(), 1u);
    EXPECT_TRUE(files.assets.hashes_for("/assets/a.js").empty());
}

TEST(ShellArgs, RejectionTexts) {
    const nlohmann::json args = {{"event", 3}, {"name", "x"}};
    struct Case {
        const char* key;
        const char* expected;
    };
    auto missing = shell::read_arg<std::string>(args, "handler", "plugin:event|listen");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
              "missing required key handler");
    auto wrong = shell::read_arg<std::string>(args, "event", "plugin:event|listen");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(),
              "invalid args `event` for command `plugin:event|listen`: invalid type: number, expected a string");
    auto fine = shell::read_arg<std::string>(args, "name", "c");
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, "x");
    EXPECT_FALSE(shell::read_arg<int64_t>(nlohmann::json::array(), "name", "c"));
}

TEST(ShellIpcScript, HashIsStableBase64Sha256) {
    // SHA-256 of the empty text, a known value.
    EXPECT_EQ(shell::csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_NE(shell::ipc_script().find("__TALVORU_IPC__"), std::string_view::npos);
}

// The build compiles the script file in as a raw string; the page must get its
// bytes unchanged (the CSP hash is taken of them).
TEST(ShellIpcScript, IsTheScriptFileByteForByte) {
    std::ifstream in(TALVORU_IPC_SCRIPT_JS, std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream file;
    file << in.rdbuf();
    EXPECT_EQ(shell::ipc_script(), file.str());
}

}  // namespace
