// A throw-away Ed25519 key pair that signs like the release tooling does
// (minisign files, base64-wrapped as the configuration and manifests carry them).
#pragma once

#include <glib.h>
#include <sodium.h>

#include <array>
#include <string>

namespace shell_test {

// g_base64_encode returns a new string that the caller owns, hence the copy and g_free.
inline std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

struct TestSigner {
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};
    // A minisign key id is 8 bytes. Tests may replace it, but with the same length, since it sits
    // unseparated between the algorithm letters and the key.
    std::string key_id = "KEYID-01";

    TestSigner() {
        // sodium_init returns 1 when it has already run, so a second signer is fine; a negative
        // value is the failure.
        if (sodium_init() < 0) throw std::runtime_error("sodium_init");
        crypto_sign_keypair(public_key.data(), secret_key.data());
    }

    std::string key_file_base64() const {
        // 2 letters, 8 bytes of id and 32 of key make 42 bytes, or 56 base64 characters. The whole
        // two-line file is then encoded once more.
        const std::string raw = "Ed" + key_id + std::string(reinterpret_cast<const char*>(public_key.data()), 32);
        return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
    }

    std::string sign(const std::string& message) const {
        std::array<unsigned char, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret_key.data());
        return std::string(reinterpret_cast<const char*>(signature.data()), 64);
    }

    // `prehash`: sign the BLAKE2b-512 digest ("ED") instead of the data ("Ed").
    std::string signature_file_base64(const std::string& data, bool prehash = true,
                                      const std::string& trusted = "timestamp:0\tfile:build") const {
        std::string message = data;
        if (prehash) {
            std::array<unsigned char, 64> digest{};
            crypto_generichash(digest.data(), 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            message.assign(reinterpret_cast<const char*>(digest.data()), 64);
        }
        const std::string signature = sign(message);
        // The second signature covers the first signature's 64 raw bytes followed by the trusted
        // comment, which ties the two together: changing either one breaks it.
        const std::string global = sign(signature + trusted);
        return base64("untrusted comment: signature\n" + base64((prehash ? "ED" : "Ed") + key_id + signature) +
                      "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
    }
};

}  // namespace shell_test
