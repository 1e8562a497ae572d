// How two revisions relate: the commit each names, their merge base, the
// commits only one side holds and one word for the relation, read as merging
// b into a. The counting runs on the repository's second handle, so a long
// count does not hold up the other in-process readers.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace git_core::compare {

enum class Relation { same, fast_forward, up_to_date, diverged };
std::string_view relation_text(Relation r);

struct Side {
    std::string rev;   // as given
    std::string hash;  // the commit it names
};

struct Comparison {
    Side a;
    Side b;
    std::string base_hash;
    std::int64_t base_time = 0;
    std::uint64_t only_in_a = 0;  // exact
    std::uint64_t only_in_b = 0;
    Relation relation = Relation::same;
};

Result<Comparison> compare(const Repository& repo, std::string_view a, std::string_view b,
                           const cli::ReadCancelFlag& cancel);

}  // namespace git_core::compare
