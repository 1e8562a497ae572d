// Where a file is read from: the working tree, the index, a revision or the
// merge base of two revisions. Revision texts are kept exactly as sent.
#pragma once

#include <string>
#include <variant>

namespace git_core::blob {

struct WorkingTree {
    bool operator==(const WorkingTree&) const = default;
};
struct Revision {
    std::string rev;
    bool operator==(const Revision&) const = default;
};
struct Index {
    bool operator==(const Index&) const = default;
};
struct MergeBase {
    std::string a;
    std::string b;
    bool operator==(const MergeBase&) const = default;
};

// In the order the page's `kind` values are declared.
using BlobAt = std::variant<WorkingTree, Revision, Index, MergeBase>;

// The log form: `WorkingTree`, `Revision { rev: "x" }`, `Index`,
// `MergeBase { a: "x", b: "y" }`.
std::string log_text(const BlobAt& at);

}  // namespace git_core::blob
