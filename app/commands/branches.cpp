// The branch and tag commands, reset and move_head: each checks its
// arguments, then runs one engine operation on the changing runner, so only
// its deadline can stop it.
#include "app/commands/branches_args.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "text/json_or_null.hpp"
#include "app/ops.hpp"
#include "git_core/branches/branch_create.hpp"
#include "git_core/branches/branch_delete.hpp"
#include "git_core/branches/branch_rename.hpp"
#include "git_core/branches/move_head.hpp"
#include "git_core/branches/set_upstream.hpp"
#include "git_core/branches/tag_create.hpp"
#include "git_core/branches/tag_delete.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::branches";
// The limit for renaming and deleting branches, setting an upstream, deleting tags and move_head.
// Creating a branch or tag, switching and reset take ops::kChangeDeadline instead.
constexpr auto kShortDeadline = std::chrono::seconds(30);

namespace br = git_core::branches;
using OptionalText = std::optional<std::string>;

// The handlers below share this shape. An argument that is missing or of the wrong type ends in
// args_error, the plain-text rejection; one that reads well but breaks a rule ends in error with a
// CommandError. Either way the handler returns at once, so the first failure is the one reported
// and no git work starts.
void branch_create(Call& call) {
    auto args = call.args().common(Arg{"name", read::string}, Arg{"start", read::string},
                                   Arg{"checkout", read::boolean}, Arg{"track", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    // These names refer to the elements inside `args` and are not copies. Moving from one of them
    // empties it in `args` as well, so anything that still needs the text has to come before the
    // move.
    auto& [common, name, start, checkout, track] = *args;
    // Opened once the arguments are read, because it lists their values, and before the rules are
    // checked, so a refusal by a rule still falls within the span.
    platform::log::Span span(kTarget, "branch_create",
                             {{"repo", common.repo},
                              {"name", name},
                              {"start", start},
                              {"checkout", checkout},
                              {"track", track},
                              {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_rev("start", start); !ok) return call.reply().error(ok.error());
    // From here on name and start are moved out. The log fields and both checks above need them
    // whole.
    br::BranchCreate request{std::move(name), std::move(start), checkout, track};
    // The lambda owns its request and holds no reference to `args`, which ends with this function.
    // `common` has not been moved from, so it can still be passed here.
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [request = std::move(request)](const auto& git, const auto& repo, const auto& cancel) {
            return br::branch_create(git, repo, request, cancel);
        },
        answer_null);
}

// A target of the wrong shape is rejected under the key `target`, for instance with "missing field
// `kind`". A target that reads well but breaks a rule is reported under `name` or `rev`, the keys
// validate_switch_target uses.
void switch_command(Call& call) {
    auto args = call.args().common(Arg{"target", read_switch_target});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, target] = *args;
    platform::log::Span span(
        kTarget, "switch",
        {{"repo", common.repo}, {"target", br::switch_target_debug(target)}, {"op_id", common.op_id}});
    // The rule depends on the kind of target: a branch is held to the reference-name rule, a
    // detached target to the revision rule.
    if (auto ok = validate_switch_target(target); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [target = std::move(target)](const auto& git, const auto& repo, const auto& cancel) {
            return br::switch_to(git, repo, target, cancel);
        },
        answer_null);
}

void branch_rename(Call& call) {
    auto args = call.args().common(Arg{"from", read::string}, Arg{"to", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, from, to] = *args;
    platform::log::Span span(kTarget, "branch_rename",
                             {{"repo", common.repo}, {"from", from}, {"to", to}, {"op_id", common.op_id}});
    // Both names are held to the reference-name rule, the old one too; if both break it, `from` is
    // reported.
    if (auto ok = validate_ref_name("from", from); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_ref_name("to", to); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, kShortDeadline,
        [from = std::move(from), to = std::move(to)](const auto& git, const auto& repo, const auto& cancel) {
            return br::branch_rename(git, repo, from, to, cancel);
        },
        answer_null);
}

void branch_delete(Call& call) {
    auto args = call.args().common(Arg{"name", read::string}, Arg{"force", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, name, force] = *args;
    platform::log::Span span(kTarget, "branch_delete",
                             {{"repo", common.repo}, {"name", name}, {"force", force}, {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    // force goes to the engine as it was given; nothing here looks at it or asks for more when it
    // is set.
    run_changing_on(
        call, common, kShortDeadline,
        [name = std::move(name), force](const auto& git, const auto& repo, const auto& cancel) {
            return br::branch_delete(git, repo, name, force, cancel);
        },
        answer_null);
}

void set_upstream(Call& call) {
    auto args = call.args().common(Arg{"branch", read::string});
    if (!args) return call.reply().args_error(args.error());
    // Read apart from common, whose arguments are all required, while this one may be absent or
    // null. It is read after common has finished, so a bad `opId` is reported before a bad
    // `upstream`.
    auto upstream = call.args().get_optional<std::string>("upstream", read::string);
    if (!upstream) return call.reply().args_error(upstream.error());
    auto& [common, branch] = *args;
    // An absent upstream is logged as an empty text, so the log alone does not tell it from an
    // empty string that was sent.
    platform::log::Span span(
        kTarget, "set_upstream",
        {{"repo", common.repo}, {"branch", branch}, {"upstream", upstream->value_or("")}, {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("branch", branch); !ok) return call.reply().error(ok.error());
    // There are two layers here: `upstream` says whether the read succeeded, `*upstream` whether a
    // value was given, and `**upstream` is the text. An empty string counts as given and so goes
    // through the rule, while an absent or null one skips it.
    if (*upstream)
        if (auto ok = validate_ref_name("upstream", **upstream); !ok) return call.reply().error(ok.error());
    // The inner optional is moved into the lambda, so the engine sees an absent upstream as
    // nothing and not as an empty name.
    run_changing_on(
        call, common, kShortDeadline,
        [branch = std::move(branch), upstream = std::move(*upstream)](const auto& git, const auto& repo,
                                                                      const auto& cancel) {
            return br::set_upstream(git, repo, branch, upstream, cancel);
        },
        answer_null);
}

void tag_create(Call& call) {
    auto args = call.args().common(Arg{"name", read::string}, Arg{"rev", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto message = call.args().get_optional<std::string>("message", read::string);
    if (!message) return call.reply().args_error(message.error());
    auto& [common, name, rev] = *args;
    // Of the message, only whether there is one gets logged, not its text.
    platform::log::Span span(kTarget, "tag_create",
                             {{"repo", common.repo},
                              {"name", name},
                              {"rev", rev},
                              {"annotated", message->has_value()},
                              {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_rev("rev", rev); !ok) return call.reply().error(ok.error());
    // Only a message that was given is checked. Without one, the engine receives an empty
    // optional; an empty string is refused here as blank and does not count as no message.
    if (*message)
        if (auto ok = validate_tag_message("message", **message); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [name = std::move(name), rev = std::move(rev), message = std::move(*message)](const auto& git, const auto& repo,
                                                                                      const auto& cancel) {
            return br::tag_create(git, repo, name, rev, message, cancel);
        },
        answer_null);
}

void tag_delete(Call& call) {
    auto args = call.args().common(Arg{"name", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, name] = *args;
    platform::log::Span span(kTarget, "tag_delete", {{"repo", common.repo}, {"name", name}, {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    // The one command in this group with a result to send: the engine's optional text, passed
    // through or_null. The others use answer_null.
    run_changing_on(
        call, common, kShortDeadline,
        [name = std::move(name)](const auto& git, const auto& repo, const auto& cancel) {
            return br::tag_delete(git, repo, name, cancel);
        },
        [](const Reply& reply, ops::Outcome<OptionalText> out) {
            reply.outcome(std::move(out), [](const OptionalText& old) { return text::or_null(old); });
        });
}

// An unknown mode already fails while the arguments are read, with a text that lists the three
// modes, so the only rule left to check is the one for `rev`.
void reset(Call& call) {
    auto args = call.args().common(Arg{"rev", read::string}, Arg{"mode", read_reset_mode});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, rev, mode] = *args;
    platform::log::Span span(
        kTarget, "reset",
        {{"repo", common.repo}, {"rev", rev}, {"mode", br::reset_mode_debug(mode)}, {"op_id", common.op_id}});
    if (auto ok = validate_rev("rev", rev); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [rev = std::move(rev), mode](const auto& git, const auto& repo, const auto& cancel) {
            return br::reset(git, repo, rev, mode, cancel);
        },
        answer_null);
}

// `from` and `to` go through the full-hash rule, not the looser revision rule that reset uses. If
// given, `branch` must be a full ref: "refs/heads/main" meets the prefix rule, plain "main" is
// refused.
void move_head(Call& call) {
    auto args = call.args().common(Arg{"from", read::string}, Arg{"to", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto branch = call.args().get_optional<std::string>("branch", read::string);
    if (!branch) return call.reply().args_error(branch.error());
    auto& [common, from, to] = *args;
    platform::log::Span span(
        kTarget, "move_head",
        {{"repo", common.repo}, {"from", from}, {"to", to}, {"branch", branch->value_or("")}, {"op_id", common.op_id}});
    if (auto ok = validate_full_hash("from", from); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_full_hash("to", to); !ok) return call.reply().error(ok.error());
    if (*branch)
        if (auto ok = validate_local_branch("branch", **branch); !ok) return call.reply().error(ok.error());
    // Built last, since it empties from, to and branch, which the span and the checks read.
    br::HeadMove move{std::move(from), std::move(to), std::move(*branch)};
    run_changing_on(
        call, common, kShortDeadline,
        [move = std::move(move)](const auto& git, const auto& repo, const auto& cancel) {
            return br::move_head(git, repo, move, cancel);
        },
        answer_null);
}

}  // namespace

// Each name here is also the one its handler gives to its log span, so change the two together.
// `switch` is a C++ keyword, which is why its handler has a longer name.
void register_branches(Dispatcher& d) {
    d.add("branch_create", branch_create);
    d.add("switch", switch_command);
    d.add("branch_rename", branch_rename);
    d.add("branch_delete", branch_delete);
    d.add("set_upstream", set_upstream);
    d.add("tag_create", tag_create);
    d.add("tag_delete", tag_delete);
    d.add("reset", reset);
    d.add("move_head", move_head);
}

}  // namespace app::commands
