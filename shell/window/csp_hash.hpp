// The content-security policy's hash of an inline script, shared by the shell
// (its injected page script) and the build's asset packer (the pages' own
// scripts), so both write the policy's sources the same way.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// CSP source expression of a script's SHA-256 digest: "'sha256-<base64>'".
std::string csp_script_hash(std::string_view script);

}  // namespace shell
