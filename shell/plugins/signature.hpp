// Update signatures: Ed25519 in the minisign format. The public key and a
// signature each come as base64 of their two-line text file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct SigningKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

std::expected<SigningKey, std::string> parse_signing_key(std::string_view base64_key_file);

// Nothing when `signature` (base64 of the signature file) signs `data` with `key`; else the reason.
std::optional<std::string> verify_signature(const SigningKey& key, std::string_view data,
                                            std::string_view base64_signature_file);

}  // namespace shell
