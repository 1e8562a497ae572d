// The outcome as the page reads it: its keys in order, a missing hash as null,
// and "warning" only when git warned.
#include "app/commands/history_json.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::history::OperationOutcome;
using git_core::history::OutcomeKind;
using git_core::sides::ConflictKind;

TEST(HistoryJson, OutcomeKeepsItsWireForm) {
    const std::string hash(40, 'a');
    struct Case {
        OperationOutcome outcome;
        std::string want;
    };
    const Case cases[] = {
        {{OutcomeKind::done, std::nullopt, {}}, R"({"kind":"done","hash":null,"conflicts":[]})"},
        {{OutcomeKind::fast_forward, hash, {}}, R"({"kind":"fast-forward","hash":")" + hash + R"(","conflicts":[]})"},
        {{OutcomeKind::conflicts,
          hash,
          {{"f.txt", ConflictKind::both_modified}, {"g \"q\".txt", ConflictKind::deleted_by_them}},
          "warning: one\nwarning: two"},
         R"({"kind":"conflicts","hash":")" + hash +
             R"(","conflicts":[{"path":"f.txt","kind":"both-modified"},)"
             R"({"path":"g \"q\".txt","kind":"deleted-by-them"}],"warning":"warning: one\nwarning: two"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::commands::to_json(c.outcome).dump(), c.want);
}

}  // namespace
