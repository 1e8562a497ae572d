// Helpers for the shell tests: brotli-packed test pages and a recording responder.
#pragma once

#include "shell/window/assets.hpp"
#include "shell/bridge/bridge.hpp"

#include <brotli/encode.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace shell_test {

inline std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    // Holds the buffer's capacity going in and the compressed length coming out, which the resize
    // below cuts to.
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Owns the compressed bytes the assets' string_views point at.
struct PackedFiles {
    // A deque leaves existing elements where they are on push_back. A vector would move its
    // strings when it grows, and the views of short ones, stored inside the string object, would
    // dangle.
    std::deque<std::string> paths;
    std::deque<std::string> bytes;
    shell::EmbeddedAssets assets;

    void add(std::string path, const std::string& content) {
        paths.push_back(std::move(path));
        bytes.push_back(brotli(content));
        assets.files.push_back({paths.back(), bytes.back()});
    }
};

struct Answer {
    bool ok;
    shell::Json value;
};

// Keeps answers in the order they arrive. Both the write and the read take the lock, so a plugin
// may answer from another thread; answers() returns a copy that later answers do not change.
class RecordingResponder final : public shell::Responder {
public:
    void resolve(shell::Json value) override { record(true, std::move(value)); }
    void reject(shell::Json value) override { record(false, std::move(value)); }

    std::vector<Answer> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    void record(bool ok, shell::Json value) {
        std::lock_guard lock(mutex_);
        answers_.push_back({ok, std::move(value)});
    }
    std::mutex mutex_;
    std::vector<Answer> answers_;
};

}  // namespace shell_test
