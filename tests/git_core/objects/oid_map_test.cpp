// The id table: numbers in the order ids are first met, found again across
// every growth of the table, and ids that share their hashed bytes told apart.
#include "git_core/objects/oid_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace go = git_core::objects;

// Id `i`; with `same_hash`, ids differ only past the eight bytes hashed.
git_oid id_of(std::uint32_t i, bool same_hash) {
    git_oid id{};
    const std::size_t at = same_hash ? 12 : 0;
    for (std::size_t b = 0; b < 4; ++b) id.id[at + b] = static_cast<unsigned char>(i >> (8 * b));
    id.id[19] = 0x5a;
    return id;
}

TEST(OidIndex, NumbersIdsAsFirstMetAndFindsThemAgain) {
    struct Case {
        const char* name;
        std::uint32_t ids;
        bool same_hash;
    } cases[] = {
        {"none", 0, false},
        {"past several growths", 5000, false},
        {"all in one probe chain", 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        go::OidIndex index;
        EXPECT_FALSE(index.find(id_of(0, c.same_hash)).has_value());
        // Each id met twice, the second time after every id met once.
        for (int round = 0; round < 2; ++round)
            for (std::uint32_t i = 0; i < c.ids; ++i) {
                auto [number, fresh] = index.insert(id_of(i, c.same_hash));
                ASSERT_EQ(number, i);
                ASSERT_EQ(fresh, round == 0);
            }
        ASSERT_EQ(index.size(), c.ids);
        for (std::uint32_t i = 0; i < c.ids; ++i) {
            const git_oid id = id_of(i, c.same_hash);
            ASSERT_EQ(index.find(id), i);
            ASSERT_TRUE(git_oid_equal(&index.id(i), &id));
        }
        EXPECT_FALSE(index.find(id_of(c.ids, c.same_hash)).has_value());
    }
}

}  // namespace
