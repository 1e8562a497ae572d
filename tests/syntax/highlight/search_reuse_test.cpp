// Reusing a line's earlier search results must not change a single token:
// real files of this repository in many languages, highlighted with the
// reuse and with every pattern searched each time, give the same result.
#include "syntax/highlight/search_reuse.hpp"
#include "tests/syntax/highlight/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace syntax::highlight;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Folders (not searched below) whose files together span the common languages.
const char* const kFolders[] = {".",
                                "bench",
                                "scripts",
                                "syntax/highlight",
                                "frontend/src/stores",
                                "frontend/src/screens/review",
                                "frontend/src/styles",
                                "frontend"};

TEST(SearchReuse, RealFilesGiveTheSameTokensWithAndWithoutReuse) {
    std::atomic<bool> cancel{false};
    const auto frozen = std::chrono::steady_clock::now();
    const Clock no_budget = [frozen] { return frozen; };
    std::set<std::string> syntaxes;
    std::size_t lines = 0;
    for (const char* folder : kFolders) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(fs::path(TALVORU_SOURCE_DIR) / folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string text = read_file(file);
            const auto reused = highlight(file.string(), text, cancel, no_budget, SearchReuse::reuse);
            const auto plain = highlight(file.string(), text, cancel, no_budget, SearchReuse::plain);
            ASSERT_TRUE(reused && plain) << file;
            if (!plain->syntax) continue;
            EXPECT_TRUE(plain->complete) << file;
            EXPECT_EQ(reused->complete, plain->complete) << file;
            EXPECT_EQ(highlight_test::render(text, *reused), highlight_test::render(text, *plain)) << file;
            syntaxes.insert(*plain->syntax);
            lines += plain->lines.size();
        }
    }
    // Enough variety to mean something: C++, TypeScript, Vue, CSS, Markdown, shell, JSON, JavaScript.
    EXPECT_GE(syntaxes.size(), 7u);
    EXPECT_GE(lines, 5000u);
}

}  // namespace
