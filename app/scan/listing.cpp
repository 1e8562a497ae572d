#include "app/scan/listing.hpp"

#include "text/lower.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace app::scan {

namespace {

constexpr std::string_view kMarker = ".git";
constexpr std::string_view kCapitalSigma = "\xCE\xA3";
constexpr std::string_view kFinalSigma = "\xCF\x82";

// Unicode lower case, with a capital sigma that ends a longer name written
// as the final form, as the full mapping does.
std::string lower_skip_name(std::string_view name) {
    std::string lowered = text::to_lower_unicode(name);
    if (name.size() > kCapitalSigma.size() && name.ends_with(kCapitalSigma))
        lowered.replace(lowered.size() - kFinalSigma.size(), kFinalSigma.size(), kFinalSigma);
    return lowered;
}

std::string ascii_lower(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::expected<DirHandle, int> open_listing(const std::filesystem::path& folder) {
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return std::unexpected(errno);
    return dir;
}

// The entry type as the listing gives it; only file systems that give none
// cost a call, which never follows a link.
bool is_real_folder(DIR* dir, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISDIR(st.st_mode);
}

}  // namespace

SkipNames::SkipNames(const std::vector<std::string>& names) {
    for (const auto& name : names) lowered_.insert(lower_skip_name(name));
}

bool SkipNames::matches(std::string_view folder_name) const {
    if (lowered_.empty() || !text::is_valid_utf8(folder_name)) return false;
    return lowered_.contains(ascii_lower(folder_name));
}

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::expected<void, int> probe_folder(const std::filesystem::path& folder) {
    auto dir = open_listing(folder);
    if (!dir) return std::unexpected(dir.error());
    return {};
}

std::expected<FolderListing, int> list_folder(const std::filesystem::path& folder, const SkipNames& skip) {
    auto dir = open_listing(folder);
    if (!dir) return std::unexpected(dir.error());
    FolderListing listing;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir->get());
        if (entry == nullptr) break;  // the end, or a failure: what was read stands
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (name == kMarker) {
            listing.has_marker = true;
            continue;
        }
        if (is_real_folder(dir->get(), *entry) && !skip.matches(name)) listing.subfolders.emplace_back(name);
    }
    return listing;
}

}  // namespace app::scan
