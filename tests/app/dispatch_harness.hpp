// Drives commands through a dispatcher the way the page does: JSON in, JSON
// out, with a responder and channels that record what they are given.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "shell/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app_test {

using shell::Json;

// Guards against a hang only; never what a test measures.
inline constexpr auto kHangGuard = std::chrono::seconds(60);

class RecordingResponder final : public shell::Responder {
public:
    struct Answer {
        bool ok;
        Json value;
    };
    void resolve(Json value) override { settle({true, std::move(value)}); }
    void reject(Json value) override { settle({false, std::move(value)}); }

    std::optional<Answer> wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kHangGuard, [&] { return answer_.has_value(); });
        return answer_;
    }
    bool answered() {
        std::lock_guard lock(mutex_);
        return answer_.has_value();
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void settle(Answer a) {
        std::lock_guard lock(mutex_);
        ++count_;
        if (answer_) return;
        answer_ = std::move(a);
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Answer> answer_;
    int count_ = 0;
};

// Keeps every message; refuses them (with `refusal`) once closed.
class RecordingChannel final : public shell::Channel {
public:
    std::optional<std::string> send(std::string json_text) override {
        std::lock_guard lock(mutex_);
        if (closed_) return std::string("the page is gone");
        messages_.push_back(Json::parse(json_text));
        cv_.notify_all();
        return std::nullopt;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::vector<Json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits for a terminal message ("done" or "error").
    std::vector<Json> wait_terminal() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kHangGuard,
                     [&] { return !messages_.empty() && messages_.back().value("kind", "") != "page"; });
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> messages_;
    bool closed_ = false;
};

// A state with its own runtime and a dispatcher over it.
struct Backend {
    std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
    std::shared_ptr<app::commands::Dispatcher> dispatcher;

    explicit Backend(bool full_table = true) {
        state->runtime = std::make_shared<app::Runtime>(2, 4);
        if (full_table) {
            dispatcher = app::commands::make_dispatcher(state);
        } else {
            dispatcher = std::make_shared<app::commands::Dispatcher>(state);
        }
    }
    ~Backend() { state->runtime->stop(); }

    struct Sent {
        bool handled;
        std::shared_ptr<RecordingResponder> responder;
    };

    // `channel` is what an "onPage" value of {"__channel__": n} opens.
    Sent send(std::string name, Json args = Json::object(), std::shared_ptr<shell::Channel> channel = nullptr) {
        auto responder = std::make_shared<RecordingResponder>();
        shell::InvokeRequest request;
        request.command = std::move(name);
        request.args = nlohmann::json::parse(args.dump());
        request.responder = responder;
        request.open_channel = [channel](const nlohmann::json& v) -> std::shared_ptr<shell::Channel> {
            if (!channel || !v.is_object() || !v.contains("__channel__")) return nullptr;
            return channel;
        };
        bool handled = dispatcher->invoke(std::move(request));
        return {handled, responder};
    }

    // Sends and waits for the answer.
    RecordingResponder::Answer call(std::string name, Json args = Json::object(),
                                    std::shared_ptr<shell::Channel> channel = nullptr) {
        Sent sent = send(std::move(name), std::move(args), std::move(channel));
        EXPECT_TRUE(sent.handled);
        auto answer = sent.responder->wait();
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer.value_or(RecordingResponder::Answer{false, Json("no answer")});
    }

    bool registered(const std::string& op_id) {
        std::lock_guard lock(state->operations.mutex);
        return state->operations.entries.contains(op_id);
    }
};

inline Json error_json(std::string code, std::string message) {
    Json e = Json::object();
    e["code"] = std::move(code);
    e["message"] = std::move(message);
    return e;
}

// The answer to a request refused for the argument `key`.
inline Json invalid_argument(const std::string& key, const std::string& detail) {
    Json e = error_json("ipc.invalid_argument", "Invalid argument " + key);
    e["detail"] = detail;
    return e;
}

// A request sent against a repository that does not exist: refused for `key`
// with `detail`, or, with `key` empty, passing every rule, so that the missing
// repository is its answer (the rules are checked before any work).
struct ArgumentCase {
    std::string command;
    Json args;
    std::string key;
    std::string detail;
};

// Sends each case with its arguments completed by `complete` (the repository
// and operation id the file uses) and checks its answer.
template <typename Complete>
void expect_argument_rules(Backend& b, const std::vector<ArgumentCase>& cases, Complete complete) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 80));
        auto answer = b.call(c.command, complete(c.args));
        ASSERT_FALSE(answer.ok);
        if (c.key.empty()) {
            EXPECT_EQ(answer.value["code"], "repo.not_found") << answer.value.dump();
        } else {
            EXPECT_EQ(answer.value, invalid_argument(c.key, c.detail));
        }
    }
}

}  // namespace app_test
