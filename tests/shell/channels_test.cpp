#include "shell/bridge/channels.hpp"
#include "shell/bridge/events.hpp"
#include "shell/bridge/page_calls.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using shell::detail::Outbox;
using shell::detail::Page;
using shell::detail::PageCall;

// The script a call amounts to: its body with the arguments written in, for
// comparing calls in one line.
std::string written(const PageCall& call) {
    std::string script(call.body);
    const auto put = [&](std::string_view name, const std::string& value) {
        for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size())) {
            script.replace(at, name.size(), value);
        }
    };
    put("JSON.parse(t)", call.text);
    put("ok === 1", fmt::format("{}", call.ok));
    put("(n, m", fmt::format("({}, {}", call.n, call.m));
    put("(n, ", fmt::format("({}, ", call.n));
    return script;
}

// An outbox whose drain records the calls instead of making them.
struct Recorder {
    std::vector<PageCall> calls;
    std::vector<std::string> scripts;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>([this](Page&, const PageCall& call) {
        calls.push_back(call);
        scripts.push_back(written(call));
    });
};

struct ChannelCall {
    int64_t channel;
    uint64_t index;
    std::string message;
};

std::vector<ChannelCall> channel_messages(const std::vector<PageCall>& calls) {
    // The message travels as text for the page's JSON.parse.
    std::vector<ChannelCall> out;
    for (const auto& call : calls) {
        if (call.body.starts_with("__TALVORU_IPC__.channelMessage(")) out.push_back({call.n, call.m, call.text});
    }
    return out;
}

TEST(ShellChannels, ReadsOnlyChannelReferences) {
    EXPECT_EQ(shell::detail::channel_reference({{"__channel__", 4}}), 4);
    EXPECT_FALSE(shell::detail::channel_reference({{"__channel__", "4"}}));
    EXPECT_FALSE(shell::detail::channel_reference(4));
    EXPECT_FALSE(shell::detail::channel_reference(nlohmann::json::object()));
}

TEST(ShellChannels, NumbersMessagesInSendOrderAcrossThreadsAndEndsOnRelease) {
    Recorder recorder;
    auto page = std::make_shared<Page>();
    auto open = shell::detail::channel_opener(recorder.outbox, page, page->generation.load());
    auto first = open({{"__channel__", 1}});
    auto second = open({{"__channel__", 2}});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(open({{"__channel__", 1}}), first) << "one handle per reference";
    EXPECT_EQ(open({{"onPage", 1}}), nullptr);

    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (auto channel : {first, second}) {
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([channel, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    ASSERT_FALSE(channel->send(fmt::format("{{\"t\":{},\"i\":{}}}", t, i)).has_value());
                }
            });
        }
    }
    for (auto& thread : threads) thread.join();
    recorder.outbox->drain();

    const auto calls = channel_messages(recorder.calls);
    ASSERT_EQ(calls.size(), 4u * kPerThread);
    std::map<int64_t, uint64_t> next_index;
    std::map<std::pair<int64_t, int>, int> next_per_sender;
    for (const auto& call : calls) {
        EXPECT_EQ(call.index, next_index[call.channel]++) << "indices follow the FIFO order";
        const auto json = nlohmann::json::parse(call.message);
        const int sender = json["t"];
        const auto key = std::make_pair(call.channel, sender);
        EXPECT_EQ(json["i"].get<int>(), next_per_sender[key]++) << "each sender's messages keep their order";
    }

    recorder.scripts.clear();
    first.reset();
    recorder.outbox->drain();
    EXPECT_EQ(recorder.scripts, (std::vector<std::string>{"__TALVORU_IPC__.channelEnd(1, 1000);"}));

    recorder.scripts.clear();
    auto other_holder = second;
    second.reset();
    recorder.outbox->drain();
    EXPECT_TRUE(recorder.scripts.empty()) << "no end while a holder remains";
    other_holder.reset();
    recorder.outbox->drain();
    ASSERT_EQ(recorder.scripts.size(), 1u);
    EXPECT_EQ(recorder.scripts.back(), "__TALVORU_IPC__.channelEnd(2, 1000);");
}

TEST(ShellChannels, EndNoticeCountsMessagesAndFollowsThem) {
    Recorder recorder;
    auto page = std::make_shared<Page>();
    auto open = shell::detail::channel_opener(recorder.outbox, page, 0);
    auto channel = open({{"__channel__", 7}});
    channel->send(R"({"kind":"page","seq":0})");
    channel->send("");
    channel.reset();
    recorder.outbox->drain();
    ASSERT_EQ(recorder.scripts.size(), 3u);
    EXPECT_EQ(recorder.scripts[0], R"(__TALVORU_IPC__.channelMessage(7, 0, {"kind":"page","seq":0});)");
    EXPECT_EQ(recorder.scripts[1], "__TALVORU_IPC__.channelMessage(7, 1, null);");
    EXPECT_EQ(recorder.scripts[2], "__TALVORU_IPC__.channelEnd(7, 2);");
}

// Every answer goes over as JSON text for the page's JSON.parse, under one
// body, and reads back as the same value: large, mostly one long string (with
// the line separator a script literal could not hold), or small.
TEST(ShellAnswers, AnswersGoOverAsTextUnderOneBody) {
    shell::Json many = shell::Json::array();
    for (int i = 0; i < 3000; ++i) many.push_back({{"kind", "method"}, {"startLine", i}});
    const shell::Json long_text = {{"kind", "text"}, {"text", std::string(100000, 'x') + "\"\u2028"}};
    const shell::Json small = {{"a", 1}};
    const auto first = shell::detail::settle_call(3, true, small);
    for (const shell::Json* value : std::initializer_list<const shell::Json*>{&many, &long_text, &small}) {
        const auto call = shell::detail::settle_call(3, true, *value);
        EXPECT_EQ(call.body, first.body) << "one body for every answer";
        EXPECT_EQ(call.n, 3);
        EXPECT_TRUE(call.ok);
        EXPECT_EQ(shell::Json::parse(call.text), *value);
        // An answer given as text goes over as it is.
        const auto text_call = shell::detail::settle_text_call(3, value->dump());
        EXPECT_EQ(text_call.body, first.body);
        EXPECT_EQ(text_call.text, value->dump());
    }
    const auto refused = shell::detail::settle_call(4, false, "no such repository");
    EXPECT_EQ(written(refused), R"(__TALVORU_IPC__.settle(4, false, "no such repository");)");
}

TEST(ShellChannels, AReloadedOrClosedPageRefusesMessages) {
    Recorder recorder;
    auto page = std::make_shared<Page>();
    auto open = shell::detail::channel_opener(recorder.outbox, page, page->generation.load());
    auto channel = open({{"__channel__", 1}});
    ASSERT_FALSE(channel->send("1").has_value());
    page->start_generation();
    EXPECT_EQ(channel->send("2"), "the page was reloaded");
    page->alive = false;
    EXPECT_EQ(channel->send("3"), "the window is closed");
    channel.reset();
    recorder.outbox->drain();
    EXPECT_TRUE(recorder.scripts.empty()) << "messages made for the old page are dropped";
}

TEST(ShellEvents, ListenEmitUnlisten) {
    Recorder recorder;
    auto hub = std::make_shared<shell::detail::EventHub>(recorder.outbox);
    auto page = std::make_shared<Page>();
    hub->add_page(page);

    shell_test::RecordingResponder listen;
    ASSERT_TRUE(hub->handle("listen", {{"event", "repo:changed"}, {"target", {{"kind", "Any"}}}, {"handler", 9}}, *page,
                            listen));
    ASSERT_EQ(listen.answers().size(), 1u);
    ASSERT_TRUE(listen.answers()[0].ok);
    const int64_t event_id = listen.answers()[0].value.get<int64_t>();

    shell::Json payload = {{"repo", "/r"}, {"kinds", {"status"}}};
    hub->emit("repo:changed", payload);
    hub->emit("other", payload);
    recorder.outbox->drain();
    ASSERT_EQ(recorder.scripts.size(), 1u);
    EXPECT_EQ(recorder.scripts[0],
              fmt::format("__TALVORU_IPC__.runCallback(9, {{\"event\":\"repo:changed\",\"id\":{},\"payload\":"
                          "{{\"repo\":\"/r\",\"kinds\":[\"status\"]}}}});",
                          event_id));

    shell_test::RecordingResponder bad;
    hub->handle("listen", {{"event", "repo:changed"}}, *page, bad);
    ASSERT_FALSE(bad.answers()[0].ok);
    EXPECT_EQ(bad.answers()[0].value,
              "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing "
              "required key handler");

    shell_test::RecordingResponder unlisten;
    hub->handle("unlisten", {{"event", "repo:changed"}, {"eventId", event_id}}, *page, unlisten);
    EXPECT_TRUE(unlisten.answers()[0].ok);
    recorder.scripts.clear();
    hub->emit("repo:changed", payload);
    recorder.outbox->drain();
    EXPECT_TRUE(recorder.scripts.empty());

    shell_test::RecordingResponder unknown;
    EXPECT_FALSE(hub->handle("nope", {}, *page, unknown));
}

TEST(ShellEvents, AReloadDropsListeners) {
    Recorder recorder;
    auto hub = std::make_shared<shell::detail::EventHub>(recorder.outbox);
    auto page = std::make_shared<Page>();
    hub->add_page(page);
    shell_test::RecordingResponder listen;
    hub->handle("listen", {{"event", "e"}, {"handler", 1}}, *page, listen);
    page->start_generation();
    hub->emit("e", nullptr);
    recorder.outbox->drain();
    EXPECT_TRUE(recorder.scripts.empty());
}

}  // namespace
