/*
 * Decodes a base64 key file into a `SigningKey` and checks a signature file against it with
 * libsodium. Verification passes through two signatures: one over the data or its digest, then one
 * over the first signature joined with the trusted comment. Each failure returns its own reason,
 * and an empty optional means both matched.
 */
#include "shell/plugins/signature.hpp"

#include <glib.h>
#include <sodium.h>

#include <vector>

namespace shell {
namespace {

// GLib needs a terminated string, hence the copy. It reports no error for malformed text, so
// callers check the size of the result.
std::string base64_decode(std::string_view text) {
    const std::string copy(text);
    gsize length = 0;
    guchar* bytes = g_base64_decode(copy.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

// The lines of a key or signature file, without line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\r\nb\n" gives "a" and "b": the final line end leaves `start` at the end of the text, so
    // no empty line is added.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool sodium_ready() {
    // `sodium_init` returns 1 when the library is already initialised, so only a negative result
    // is a failure. The static runs it once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::expected<SigningKey, std::string> parse_signing_key(std::string_view base64_key_file) {
    const auto lines = lines_of(base64_decode(base64_key_file));
    if (lines.size() < 2) return std::unexpected("the update key is not a key file");
    const std::string raw = base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key.
    if (raw.size() != 42 || raw.compare(0, 2, "Ed") != 0)
        return std::unexpected("the update key is not an Ed25519 key");
    SigningKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), key.public_key.begin());
    return key;
}

std::optional<std::string> verify_signature(const SigningKey& key, std::string_view data,
                                            std::string_view base64_signature_file) {
    if (!sodium_ready()) return "the signature library could not start";
    const auto lines = lines_of(base64_decode(base64_signature_file));
    if (lines.size() < 4) return "the signature is not a signature file";
    const std::string signature = base64_decode(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature itself.
    if (signature.size() != 74) return "the signature has the wrong size";
    const std::string algorithm = signature.substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return "the signature uses an unknown algorithm";
    // Comparing key ids first gives a clearer reason than a failed signature check would.
    if (signature.compare(2, 8, reinterpret_cast<const char*>(key.key_id.data()), 8) != 0) {
        return "the update was signed with another key";
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data() + 10);
    // "ED" signs the BLAKE2b-512 digest of the file, "Ed" the file itself.
    std::string message(data);
    if (algorithm == "ED") {
        // The digest length is an input to BLAKE2b, so it must be exactly 64 bytes to match what
        // was signed.
        std::array<unsigned char, 64> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    key.public_key.data()) != 0) {
        return "the update's signature does not match";
    }
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (!lines[2].starts_with(trusted_prefix)) return "the signature has no trusted comment";
    // The prefix is left out of the signed bytes: a comment of 20 bytes gives 64 + 20 = 84.
    // Including the first signature ties the comment to it.
    const std::string global = signature.substr(10, 64) + lines[2].substr(trusted_prefix.size());
    const std::string global_signature = base64_decode(lines[3]);
    // The size is tested first because the verify call reads 64 bytes from the pointer whatever
    // the string's length.
    if (global_signature.size() != 64 ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_signature.data()),
                                    reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                    key.public_key.data()) != 0) {
        return "the signature's trusted comment does not match";
    }
    return std::nullopt;
}

}  // namespace shell
