/*
 * Checks the updater's decisions without a window or a download: which version counts as newer,
 * whether a signed build is accepted, and which addresses may be used. Signatures come from a
 * TestSigner with a fresh key pair, and the signature test alters one part at a time to reach a
 * particular refusal. The last test parses the key that the real configuration carries.
 */
#include "shell/plugins/signature.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "shell/window/config.hpp"
#include "signing.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ShellUpdater, VersionOrder) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 0.12.10 is above 0.12.9. A leading v is accepted, a pre-release
    // ranks below its release, and neither "latest" nor the two-part "0.12" counts as newer.
    const Case cases[] = {
        {"0.12.1", "0.12.0", true},      {"0.13.0", "0.12.9", true},       {"1.0.0", "0.99.99", true},
        {"0.12.0", "0.12.0", false},     {"0.11.9", "0.12.0", false},      {"v0.12.1", "0.12.0", true},
        {"0.12.0", "0.12.0-beta", true}, {"0.12.0-beta", "0.12.0", false}, {"0.12.10", "0.12.9", true},
        {"latest", "0.12.0", false},     {"0.12", "0.11.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::detail::is_newer_version(c.candidate, c.current), c.newer)
            << c.candidate << " vs " << c.current;
    }
}

TEST(ShellUpdater, SignatureChecks) {
    shell_test::TestSigner signer;
    auto key = shell::parse_signing_key(signer.key_file_base64());
    ASSERT_TRUE(key.has_value()) << key.error();
    const std::string build = "the new build\x01\x02";

    EXPECT_EQ(shell::verify_signature(*key, build, signer.signature_file_base64(build, true)), std::nullopt);
    EXPECT_EQ(shell::verify_signature(*key, build, signer.signature_file_base64(build, false)), std::nullopt);
    // The signature was made for build, so one added byte has to break it.
    EXPECT_EQ(shell::verify_signature(*key, build + "x", signer.signature_file_base64(build)),
              "the update's signature does not match");

    shell_test::TestSigner other;
    // With the id copied, the key check passes and the failure has to come from the signature
    // itself. Changing the id below gives the other message.
    other.key_id = signer.key_id;
    EXPECT_EQ(shell::verify_signature(*key, build, other.signature_file_base64(build)),
              "the update's signature does not match");
    other.key_id = "OTHERKEY";
    EXPECT_EQ(shell::verify_signature(*key, build, other.signature_file_base64(build)),
              "the update was signed with another key");

    // A trusted comment changed after signing.
    gsize length = 0;
    guchar* raw = g_base64_decode(signer.signature_file_base64(build).c_str(), &length);
    std::string file(reinterpret_cast<char*>(raw), length);
    g_free(raw);
    // Both strings are 11 characters, so just the comment's digit changes. The build's own
    // signature still holds; the second one, which covers the comment, fails.
    file.replace(file.find("timestamp:0"), 11, "timestamp:9");
    EXPECT_EQ(shell::verify_signature(*key, build, shell_test::base64(file)),
              "the signature's trusted comment does not match");

    EXPECT_FALSE(shell::verify_signature(*key, build, shell_test::base64("garbage")) == std::nullopt);
    EXPECT_FALSE(shell::parse_signing_key(shell_test::base64("one line only")).has_value());
}

TEST(ShellUpdater, UpdatesComeOverHttpsOnly) {
    struct Case {
        const char* url;
        bool test_build;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example/latest.json", false, true},
        {"HTTPS://updates.example/latest.json", false, true},
        {"http://updates.example/latest.json", false, false},
        {"http://updates.example/latest.json", true, false},
        {"http://127.0.0.1:8080/latest.json", false, false},
        {"http://127.0.0.1:8080/latest.json", true, true},
        {"http://localhost:8080/latest.json", true, false},
        {"http://127.0.0.1.example/latest.json", true, false},
        {"file:///tmp/latest.json", true, false},
        {"ftp://127.0.0.1/latest.json", true, false},
        {"not an address", true, false},
    };
    for (const auto& c : cases) {
        const auto refusal = shell::detail::address_refusal(c.url, c.test_build);
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.url << (c.test_build ? " (test build)" : "");
    }
    EXPECT_EQ(shell::detail::address_refusal("http://updates.example/x", false),
              "http://updates.example/x: updates come over HTTPS only");
}

TEST(ShellUpdater, ConfiguredKeyParses) {
    EXPECT_TRUE(shell::parse_signing_key(shell::shell_context({}).updater.pubkey).has_value());
}

}  // namespace
