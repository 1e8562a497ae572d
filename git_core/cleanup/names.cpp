#include "git_core/cleanup/names.hpp"

#include "git_core/text.hpp"

namespace git_core::cleanup {

bool ignore_case(const cli::GitProgram& git, const std::filesystem::path& root) {
    const cli::Args args{"config", "--type=bool", "--get", "core.ignorecase"};
    git_core::cli::ReadCancelFlag never{false};
    auto run = cli::read_run([&] { return cli::run_git_env(git, root, args, never); });
    if (!run || !run->success()) return false;
    return trim(run->out) == "true";
}

std::string name_key(bool ignore_case, std::string_view name) {
    if (!ignore_case) return std::string(name);
    // The one unconditional full mapping that differs from the simple one:
    // capital I with dot above becomes "i" and a combining dot above.
    constexpr std::string_view kCapitalIDot = "\xC4\xB0";
    std::string out;
    out.reserve(name.size());
    std::size_t from = 0;
    for (std::size_t at = name.find(kCapitalIDot); at != std::string_view::npos; at = name.find(kCapitalIDot, from)) {
        out += to_lower_unicode(name.substr(from, at - from));
        out += "i\xCC\x87";
        from = at + kCapitalIDot.size();
    }
    out += to_lower_unicode(name.substr(from));
    return out;
}

bool same_branch_name(bool ignore_case, std::string_view a, std::string_view b) {
    if (!ignore_case) return a == b;
    return name_key(true, a) == name_key(true, b);
}

}  // namespace git_core::cleanup
