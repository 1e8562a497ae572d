/*
 * Hashes the script's exact bytes with SHA-256 and wraps the base64 text in the quotes a policy
 * source needs, so one changed byte, even a space, gives a source that no longer matches.
 */
#include "shell/window/csp_hash.hpp"

#include <glib.h>

#include <array>

namespace shell {

std::string csp_script_hash(std::string_view script) {
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest.data(), length);
    std::string out = "'sha256-" + std::string(encoded) + "'";
    g_free(encoded);
    return out;
}

}  // namespace shell
