// Every file of the fuzz corpus (damaged files that once found a fault)
// replayed through the entry its fuzz target calls: each must be read to the
// end with the reader's promises kept.
#include "fuzz/entries/entries.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Entry = std::function<bool(talvoru_fuzz::Bytes, const std::filesystem::path&)>;

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, EveryDamagedFileIsReadToTheEnd) {
    const std::map<std::string, Entry> entries = {
        {"pack_files", talvoru_fuzz::pack_files},
        {"commit_graph_file", talvoru_fuzz::commit_graph_file},
        {"index_file", [](talvoru_fuzz::Bytes data, const auto&) { return talvoru_fuzz::index_file(data); }},
        {"raw_commit", [](talvoru_fuzz::Bytes data, const auto&) { return talvoru_fuzz::raw_commit(data); }},
        {"loose_object", [](talvoru_fuzz::Bytes data, const auto&) { return talvoru_fuzz::loose_object(data); }},
    };
    std::size_t replayed = 0;
    // One folder per fuzz target, named as the target.
    for (const auto& folder : std::filesystem::directory_iterator(TALVORU_FUZZ_CORPUS)) {
        const std::string name = folder.path().filename().string();
        auto entry = entries.find(name);
        ASSERT_NE(entry, entries.end()) << "no fuzz target is named " << name;
        for (const auto& file : files_in(folder.path())) {
            SCOPED_TRACE(file.string());
            std::string bytes = fixtures::read_file(file);
            fixtures::TempDir scratch("talvoru-corpus");
            EXPECT_TRUE(
                entry->second({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, scratch.path()));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

}  // namespace
