// The real window under X (xvfb-run): a test page drives the bridge through
// `__TALVORU_IPC__` and reports what it saw. Skipped without a display.
#include "shell/window/app.hpp"
#include "signing.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <thread>

namespace {

// The external script is a module, which is what lets it use await at the top level. The inline
// script only sets a flag, and the test expects that flag to stay unset.
constexpr const char* kIndex = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Talvoru</title>
<script>window.__inlineRan = true;</script>
<script type="module" crossorigin src="/assets/test.js"></script>
</head><body><div id="app" style="color: red"></div></body></html>)";

// Runs once through the bridge's commands and collects what it saw in results. settle turns a
// promise into {ok, v}, so an expected rejection becomes data; a bare await that rejects jumps to
// catch and is stored as exception. The report call sits after the try block, so it is made in
// both cases, and its handler ends the app. Order matters: zoom is set before it is read, listen
// comes before emit, and install is tried before the download to see it refused.
constexpr const char* kTestScript = R"JS(
const ipc = window.__TALVORU_IPC__;
const results = { inlineRan: window.__inlineRan === true };
const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, v: e }));
try {
  results.echo = await settle(ipc.invoke('echo', { a: 1, nested: { b: 'é' } }));
  // Large answers come whole whichever way they go over: many small values through
  // JSON.parse, a long string as a literal; quotes, a line separator and a closing tag survive both.
  const tricky = '"\\\u2028</script>é';
  const many = { list: Array.from({ length: 4000 }, (_, i) => [i, tricky]) };
  const long = { text: 'x'.repeat(40000) + tricky };
  results.bigEchoSame = [many, long].map((sent) => JSON.stringify(sent));
  results.bigEchoBack = [JSON.stringify(await ipc.invoke('echo', many)), JSON.stringify(await ipc.invoke('echo', long))];
  results.unknown = await settle(ipc.invoke('no_such_command', {}));
  results.refused = await settle(ipc.invoke('plugin:process|exit', { code: 0 }));
  results.unregistered = await settle(ipc.invoke('plugin:image|new', {}));
  const rid = (await ipc.invoke('plugin:store|load', { path: 'settings.json', options: { autoSave: 200 } }));
  results.storeSameRid = rid === await ipc.invoke('plugin:store|load', { path: 'settings.json' });
  await ipc.invoke('plugin:store|set', { rid, key: 'zoom', value: 110 });
  results.storeGet = await ipc.invoke('plugin:store|get', { rid, key: 'zoom' });
  results.storeMissing = await ipc.invoke('plugin:store|get', { rid, key: 'nope' });
  await ipc.invoke('plugin:store|save', { rid });
  results.storeOutside = await settle(ipc.invoke('plugin:store|load', { path: '../x.json' }));
  results.appVersion = await settle(ipc.invoke('plugin:app|version'));
  results.zoom = await settle(ipc.invoke('plugin:webview|set_webview_zoom', { value: 1.25 }));
  results.badZoom = await settle(ipc.invoke('plugin:webview|set_webview_zoom', {}));
  // The page's background is kept for the next start; only a colour is taken.
  results.background = await settle(ipc.invoke('plugin:window|set_background', { value: '#10141c' }));
  results.badBackgrounds = await Promise.all([{ value: 'url(x)' }, { value: 3 }, {}].map((a) => settle(ipc.invoke('plugin:window|set_background', a))));

  const channel = new ipc.Channel();
  const seen = [];
  const done = new Promise((resolve) => {
    channel.onmessage = (m) => { seen.push(m); if (m.kind === 'done') resolve(); };
  });
  results.streamAnswer = await settle(ipc.invoke('stream', { count: 300, onPage: channel }));
  await done;
  results.stream = seen.map((m) => (m.kind === 'page' ? m.seq : m.kind));

  let gotEvent;
  const eventArrived = new Promise((resolve) => { gotEvent = resolve; });
  const handler = ipc.transformCallback((e) => gotEvent(e));
  const listen = await settle(ipc.invoke('plugin:event|listen',
                                         { event: 'repo:changed', target: { kind: 'Any' }, handler }));
  results.listen = listen.ok;
  await ipc.invoke('emit', {});
  results.event = await eventArrived;
  results.unlisten = await settle(ipc.invoke('plugin:event|unlisten',
                                             { event: 'repo:changed', eventId: listen.v }));
  results.shrunk = await settle(ipc.invoke('plugin:test|shrink', {}));

  const update = await settle(ipc.invoke('plugin:updater|check', {}));
  results.update = update;
  if (update.ok && update.v) {
    results.installEarly = await settle(ipc.invoke('plugin:updater|install', { rid: update.v.rid }));
    const progress = new ipc.Channel();
    const events = [];
    progress.onmessage = (m) => events.push(m.event === 'Progress' ? m.data.chunkLength : [m.event, m.data ?? null]);
    results.installed = await settle(ipc.invoke('plugin:updater|download_and_install',
                                                { rid: update.v.rid, onEvent: progress }));
    results.updateEvents = events;
  }
} catch (e) {
  results.exception = String(e && e.stack ? e.stack : e);
}
await ipc.invoke('report', results);
)JS";

// Serves the manifest and the build the updater asks for.
struct UpdateServer {
    // Owned by this object and released in the destructor. The handler is given this object's
    // address, so the object must not be copied or moved while serving.
    SoupServer* server = soup_server_new(nullptr, nullptr);
    std::string manifest;
    std::string build;
    int port = 0;

    UpdateServer() {
        soup_server_add_handler(server, nullptr, &UpdateServer::serve, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free one, which is then read back from the server's
        // address. If listening failed there is no address and port stays 0, which the test
        // checks.
        soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        GSList* uris = soup_server_get_uris(server);
        port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~UpdateServer() { g_object_unref(server); }

    static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto& self = *static_cast<UpdateServer*>(data);
        const std::string_view wanted(path);
        const std::string* body = wanted == "/latest.json" ? &self.manifest
                                  : wanted == "/build"     ? &self.build
                                                           : nullptr;
        if (!body) return soup_server_message_set_status(message, 404, nullptr);
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, body->data(),
                                         body->size());
    }
};

struct Harness {
    shell_test::PackedFiles files;
    shell::App* app = nullptr;
    shell::Json report;
};

// The app's own commands, as opposed to plugin ones. Returning false means the command is not
// known, which the page sees as "Command no_such_command not found".
bool handle(Harness& h, shell::InvokeRequest&& request) {
    const auto& cmd = request.command;
    if (cmd == "echo") {
        request.responder->resolve(shell::Json::parse(request.args.dump()));
    } else if (cmd == "stream") {
        auto channel = request.open_channel(request.args["onPage"]);
        const int count = request.args["count"];
        // Answered before the first page is sent, so the stream has to keep working after its
        // command is finished. The thread holds its own copies of channel and count and does not
        // touch the request.
        request.responder->resolve(nullptr);
        std::thread([channel, count] {
            for (int i = 0; i < count; ++i) {
                // Doubled braces are fmt's escape for single ones. The data grows from 0 to 49
                // characters and starts over, so messages differ in size: i = 51 carries one x.
                channel->send(fmt::format(R"({{"kind":"page","seq":{},"data":"{}"}})", i, std::string(i % 50, 'x')));
            }
            channel->send(R"({"kind":"done"})");
        }).detach();
    } else if (cmd == "emit") {
        auto events = h.app->events();
        // Emits from another thread and waits for it, so emit must return without needing the
        // thread that runs this handler.
        std::thread([events] {
            events->emit("repo:changed", shell::Json{{"repo", "/r"}, {"kinds", {"status"}}});
        }).join();
        request.responder->resolve(nullptr);
    } else if (cmd == "report") {
        h.report = shell::Json::parse(request.args.dump());
        request.responder->resolve(nullptr);
        h.app->exit(0);
    } else {
        return false;
    }
    return true;
}

// Gets the command without its plugin:test| prefix. For shrink, true says that the command was
// taken; the answer comes later from a timer.
bool test_plugin(shell::PluginCall&& call) {
    if (call.command != "shrink") return false;
    gtk_window_resize(call.window, 600, 400);
    // The timer callback is a plain function pointer and runs after this function has returned, so
    // the call moves to the heap and travels as the data pointer. The callback deletes it, and
    // G_SOURCE_REMOVE keeps it from running again on freed memory.
    auto* pending = new shell::PluginCall(std::move(call));
    // The window system applies a resize some time after the request, hence the half second before
    // the size is read.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<shell::PluginCall*>(data);
            int width = 0, height = 0;
            gtk_window_get_size(call->window, &width, &height);
            call->responder->resolve(shell::Json{{"width", width}, {"height", height}});
            delete call;
            return G_SOURCE_REMOVE;
        },
        pending);
    return true;
}

TEST(ShellWindow, PageTalksToTheBackEndThroughTheBridge) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    // The store plugin keeps its files under the settings folder.
    const auto config_home = std::filesystem::temp_directory_path() /
                             ("talvoru-shell-test-" + std::to_string(::getpid()));
    // A process id can come round again, so an older run's folder may exist; stale settings would
    // spoil the file checks at the end.
    std::filesystem::remove_all(config_home);
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    // Declared ahead of the app and so destroyed after it: the assets hold views into its strings
    // and the command handler refers to it.
    Harness h;
    h.files.add("/index.html", kIndex);
    h.files.add("/assets/test.js", kTestScript);
    // The page's inline script is not listed: the policy must block it.
    h.files.assets.pages.push_back({"/index.html", {}});
    auto config = shell::shell_context(h.files.assets);

    // The first endpoint refuses connections; the second offers 0.13.0.
    UpdateServer updates;
    ASSERT_NE(updates.port, 0);
    shell_test::TestSigner signer;
    // Gives 300000 bytes in a pattern that repeats every 251: 0, 31, 62 and so on to 248, then 279
    // % 251 = 28.
    for (int i = 0; i < 300000; ++i) updates.build += static_cast<char>(i * 31 % 251);
    // Built after the server has its port and the build has its bytes, since it carries the
    // address of one and the signature of the other. Its version has to stay above TALVORU_VERSION
    // for an update to be offered.
    updates.manifest = nlohmann::json{{"version", "0.13.0"},
                                      {"notes", "New things"},
                                      {"pub_date", "2026-12-01T00:00:00Z"},
                                      {"platforms",
                                       {{"linux-x86_64",
                                         {{"url", fmt::format("http://127.0.0.1:{}/build", updates.port)},
                                          {"signature", signer.signature_file_base64(updates.build)}}}}}}
                           .dump();
    config.updater.pubkey = signer.key_file_base64();
    config.updater.endpoints = {"http://127.0.0.1:9/latest.json",
                                fmt::format("http://127.0.0.1:{}/latest.json", updates.port)};
    const auto installed_build = config_home / "installed-build";
    config.updater.install_path = installed_build.string();
    config.updater.allow_loopback_http = true;  // as a test build
    // The access table goes by full command name, so the page may call shrink only once it is
    // listed here.
    config.access.commands.push_back("plugin:test|shrink");

    bool setup_ran = false;
    auto built = shell::App::Builder()
                     .config(std::move(config))
                     .invoke_handler([&h](shell::InvokeRequest&& r) { return handle(h, std::move(r)); })
                     .plugin("test", test_plugin)
                     .setup([&setup_ran](shell::App&) { setup_ran = true; })
                     .build();
    ASSERT_TRUE(built.has_value()) << built.error();
    // handle uses this pointer for emit and report, so it has to be set before run lets the page
    // send commands.
    h.app = built->get();
    // A safety net against a page that never reports, not a timing check.
    g_timeout_add_seconds(
        120,
        [](gpointer app) -> gboolean {
            static_cast<shell::App*>(app)->exit(3);
            return G_SOURCE_REMOVE;
        },
        h.app);
    // Blocks until exit is called: with 0 from the report command or with 3 from the timer above.
    const int code = h.app->run();
    ASSERT_EQ(code, 0) << "the page did not report";
    EXPECT_TRUE(setup_ran);

    const auto& r = h.report;
    SCOPED_TRACE(r.dump(2));
    if (std::getenv("SHELL_TEST_VERBOSE")) std::fprintf(stderr, "%s\n", r.dump().c_str());
    EXPECT_FALSE(r.contains("exception"));
    EXPECT_EQ(r["inlineRan"], false) << "inline scripts are blocked by the policy";
    EXPECT_EQ(r["echo"]["ok"], true);
    EXPECT_EQ(r["echo"]["v"]["nested"]["b"], "é");
    // Both sides are JSON texts made in the page, so the quotes, the line separator and the
    // closing tag have to come back unchanged.
    EXPECT_EQ(r["bigEchoBack"], r["bigEchoSame"]);
    EXPECT_EQ(r["unknown"], (shell::Json{{"ok", false}, {"v", "Command no_such_command not found"}}));
    EXPECT_EQ(r["refused"]["ok"], false);
    EXPECT_EQ(r["unregistered"], (shell::Json{{"ok", false}, {"v", "Command plugin:image|new not found"}}));
    EXPECT_EQ(r["storeSameRid"], true);
    EXPECT_EQ(r["storeGet"], (shell::Json{110, true}));
    EXPECT_EQ(r["storeMissing"], (shell::Json{nullptr, false}));
    EXPECT_EQ(r["storeOutside"]["ok"], false);
    std::ifstream settings(config_home / "dev.talvoru.app" / "settings.json");
    ASSERT_TRUE(settings.good());
    // Reading the missing key nope must not have added it; zoom is the whole file.
    EXPECT_EQ(nlohmann::json::parse(settings), (nlohmann::json{{"zoom", 110}}));
    EXPECT_EQ(r["appVersion"]["v"], TALVORU_VERSION);
    EXPECT_EQ(r["zoom"]["ok"], true);
    EXPECT_EQ(r["badZoom"]["ok"], false);
    EXPECT_EQ(r["background"]["ok"], true);
    for (const auto& refused : r["badBackgrounds"]) EXPECT_EQ(refused["ok"], false) << refused.dump();
    std::ifstream background(config_home / "dev.talvoru.app" / "window-background");
    std::string saved;
    ASSERT_TRUE(std::getline(background, saved));
    // The page sent #10141c, and hex 10, 14 and 1c are 16, 20 and 28.
    EXPECT_EQ(saved, "rgb(16,20,28)");
    EXPECT_EQ(r["streamAnswer"]["ok"], true);
    // Page numbers 0 to 299 and the closing done make 301 entries, in sending order.
    shell::Json expected = shell::Json::array();
    for (int i = 0; i < 300; ++i) expected.push_back(i);
    expected.push_back("done");
    EXPECT_EQ(r["stream"], expected);
    EXPECT_EQ(r["listen"], true);
    EXPECT_EQ(r["event"]["event"], "repo:changed");
    EXPECT_EQ(r["event"]["payload"]["repo"], "/r");
    EXPECT_EQ(r["unlisten"]["ok"], true);
    // shrink asked for 600 by 400; the configured minimum of 1024 by 700 has to win.
    EXPECT_GE(r["shrunk"]["v"]["width"].get<int>(), 1024);
    EXPECT_GE(r["shrunk"]["v"]["height"].get<int>(), 700);

    EXPECT_EQ(r["update"]["v"]["version"], "0.13.0");
    EXPECT_EQ(r["update"]["v"]["currentVersion"], TALVORU_VERSION);
    EXPECT_EQ(r["update"]["v"]["body"], "New things");
    EXPECT_EQ(r["installEarly"], (shell::Json{{"ok", false}, {"v", "Update.install called before Update.download"}}));
    EXPECT_EQ(r["installed"]["ok"], true);
    const auto& events = r["updateEvents"];
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (shell::Json::array({"Started", {{"contentLength", updates.build.size()}}})));
    EXPECT_EQ(events.back(), (shell::Json::array({"Finished", nullptr})));
    size_t downloaded = 0;
    // Skips the Started and Finished entries at the ends; what lies between are the chunk lengths,
    // which must add up to 300000.
    for (size_t i = 1; i + 1 < events.size(); ++i) downloaded += events[i].get<size_t>();
    EXPECT_EQ(downloaded, updates.build.size());
    std::ifstream written(installed_build, std::ios::binary);
    const std::string written_bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both long binary strings on a
    // mismatch.
    EXPECT_TRUE(written_bytes == updates.build) << "the installed file is the downloaded build";

    std::filesystem::remove_all(config_home);
}

}  // namespace
