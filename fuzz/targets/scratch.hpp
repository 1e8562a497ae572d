// A fuzz process's one scratch folder (in memory where /dev/shm exists),
// removed when the process exits normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvoru_fuzz {

inline const std::filesystem::path& scratch_folder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
            std::string pattern = base + "/talvoru-fuzz-XXXXXX";
            if (char* made = mkdtemp(pattern.data())) path = made;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

}  // namespace talvoru_fuzz
