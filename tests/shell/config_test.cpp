/*
 * Pins down what shell_context returns: the main window, the identity, the updater settings, the
 * command access table, the two content policies and the script hash. Each test builds its own
 * config from an empty asset set, so the tests share no state and can run in any order. The
 * expected values repeat the configuration, so a deliberate change there has to be made here as
 * well.
 */
#include "shell/window/config.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ShellConfig, DeclaresTheMainWindow) {
    const auto config = shell::shell_context({});
    // Fatal on a mismatch, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& window = config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Talvoru");
    EXPECT_EQ(window.width, 1440);
    EXPECT_EQ(window.height, 900);
    EXPECT_EQ(window.min_width, 1024);
    EXPECT_EQ(window.min_height, 700);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.decorations);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);
    EXPECT_EQ(config.identity.identifier, "dev.talvoru.app");
    EXPECT_EQ(config.identity.version, TALVORU_VERSION);
}

TEST(ShellConfig, UpdaterSettings) {
    const auto config = shell::shell_context({});
    EXPECT_EQ(config.updater.pubkey.size(), 152u);
    ASSERT_EQ(config.updater.endpoints.size(), 2u);
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/releases/latest/download/latest.json"));
    EXPECT_TRUE(config.updater.endpoints[1].ends_with("/latest.json"));
    for (const auto& endpoint : config.updater.endpoints) EXPECT_TRUE(endpoint.starts_with("https://"));
}

TEST(ShellConfig, AccessTableGrantsTheResolvedListToMainOnly) {
    const auto config = shell::shell_context({});
    EXPECT_EQ(config.access.commands.size(), 118u);
    // A set drops duplicates, so its size equals the list's 118 only when no entry repeats.
    EXPECT_EQ(std::set<std::string>(config.access.commands.begin(), config.access.commands.end()).size(), 118u)
        << "no command is listed twice";
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    // Names have to match exactly: the trailing space in "plugin:store|load " is enough to refuse
    // it. The last two rows are commands that main may use, refused because the window label
    // differs.
    const Case cases[] = {
        {"main", "plugin:store|load", true},
        {"main", "plugin:store|save", true},
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:window|set_theme", true},
        {"main", "plugin:window|set_background", true},
        {"main", "plugin:window|set_title", false},
        {"main", "plugin:window|close", false},
        {"main", "plugin:webview|set_webview_zoom", true},
        {"main", "plugin:webview|set_webview_size", false},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:path|resolve_directory", true},
        {"main", "plugin:resources|close", true},
        {"main", "plugin:store|load ", false},
        {"main", "ping", false},
        {"other", "plugin:store|load", false},
        {"", "plugin:event|listen", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config.access.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
    }
}

TEST(ShellConfig, PolicyCarriesTenDirectivesAndScriptHashesOnlyInScriptSrc) {
    const auto config = shell::shell_context({});
    ASSERT_EQ(config.csp.directives.size(), 10u);
    const std::string header = config.csp.render({"'sha256-abc'"});
    EXPECT_NE(header.find("script-src 'self' 'sha256-abc'"), std::string::npos) << header;
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(header.find("img-src 'self' data:"), std::string::npos);
    EXPECT_NE(header.find("connect-src ipc: http://ipc.localhost"), std::string::npos);
    EXPECT_NE(header.find("frame-src 'none'"), std::string::npos);
    // The search starts at style-src, so it covers that directive and whatever is rendered after
    // it. It relies on script-src, which does carry the hash, coming earlier in the header.
    EXPECT_EQ(header.find("sha256-abc", header.find("style-src")), std::string::npos);

    const std::string dev = config.dev_csp.render();
    EXPECT_NE(dev.find("ws://localhost:1420"), std::string::npos);
    // The port belongs to dev_csp; finding it here would mean the two policies were mixed.
    EXPECT_EQ(header.find("1420"), std::string::npos);
}

TEST(ShellConfig, GlobalHashCoversTheInjectedScript) {
    const auto config = shell::shell_context({});
    const auto& hash = config.assets.global_script_hash;
    EXPECT_TRUE(hash.starts_with("'sha256-")) << hash;
    // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters; the prefix and the two
    // quotes add 9, which makes 53.
    EXPECT_EQ(hash.size(), std::string("'sha256-'").size() + 44);
}

}  // namespace
