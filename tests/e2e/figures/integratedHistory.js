// A history shaped like a long-lived project kept by one integrator, for the
// scroll figures: the generated histories beside it have two or three lanes,
// where such a project's graph has ten to thirty at once. Made with git
// fast-import, seeded, and kept in BENCH_DIR.
//
// Topic branches fork from master (some from an older master commit), take
// their commits interleaved in time with every other topic's, are merged into
// next and later into master; next merges master back now and then, maint
// takes a few topics and master merges maint (merges of merges); master is
// tagged at each release. At the end seen is next with every topic still in
// flight merged on top, and origin's branches stand beside the local ones.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const git = (cwd, ...args) =>
  execFileSync("git", args, { cwd, encoding: "utf8", maxBuffer: 1 << 26 });

/** A small seeded generator (mulberry32): the same history on every machine. */
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const AREAS = [
  "diff",
  "merge-ort",
  "refs",
  "sequencer",
  "pack-objects",
  "fetch",
  "config",
  "doc",
  "t",
  "submodule",
  "rebase",
  "bisect",
  "grep",
  "log",
  "commit-graph",
  "midx",
  "http",
  "credential",
  "worktree",
  "ci",
];
const VERBS = [
  "fix",
  "teach",
  "avoid",
  "use",
  "drop",
  "simplify",
  "add",
  "document",
  "refactor",
  "optimize",
  "plug leak in",
  "clarify",
];
const NOUNS = [
  "option parsing",
  "the error path",
  "a stale pointer",
  "the fast path",
  "its callers",
  "the cache",
  "the test helper",
  "an off-by-one",
  "the progress meter",
  "the usage string",
];
const PEOPLE = Array.from(
  { length: 300 },
  (_, at) =>
    `Contributor ${String.fromCharCode(65 + (at % 26))}${String.fromCharCode(97 + ((at * 7) % 26))} Number${at}`,
);

/** The repository of about `commits` commits in `keep`/integrated-`commits`, made once. */
export function integratedHistory(keep, commits = 80_000) {
  const repo = path.join(keep, `integrated-${commits}`);
  if (fs.existsSync(path.join(repo, ".complete"))) return Promise.resolve(repo);
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, "init", "--quiet", "--initial-branch=master");
  // With the C library's default trimming, fast-import hands its heap back and faults it in anew at each
  // object; on these virtual machines that made a thousand commits take 36 s instead of 0.3.
  const env = {
    ...process.env,
    MALLOC_TOP_PAD_: String(1 << 26),
    MALLOC_TRIM_THRESHOLD_: String(1 << 28),
    MALLOC_MMAP_THRESHOLD_: String(1 << 28),
  };
  const child = spawn("git", ["fast-import", "--quiet"], {
    cwd: repo,
    env,
    stdio: ["pipe", "inherit", "inherit"],
  });
  const done = new Promise((resolve, reject) =>
    child.on("exit", (code) =>
      code === 0 ? resolve() : reject(new Error(`fast-import ended ${code}`)),
    ),
  );
  const random = seeded(20051);
  const pick = (list) => list[Math.floor(random() * list.length)];
  let buffer = [];
  let mark = 0;
  let time = 1_100_000_000;
  const flush = () => {
    child.stdin.write(buffer.join(""));
    buffer = [];
  };

  /** Writes one commit on `branch` with `parents` (marks) and answers its mark. */
  const commit = (branch, subject, parents, author = pick(PEOPLE)) => {
    mark += 1;
    time += 30 + Math.floor(random() * 900);
    const email = `${author.split(" ").at(-1).toLowerCase()}@example.com`;
    const message = `${subject}\n\nSigned-off-by: ${author} <${email}>\n`;
    const lines = [
      `commit refs/heads/${branch}`,
      `mark :${mark}`,
      `author ${author} <${email}> ${time} +0000`,
      `committer Integrator <integrator@example.com> ${time} +0000`,
      `data ${Buffer.byteLength(message)}`,
      message.slice(0, -1),
    ];
    if (parents.length > 0) lines.push(`from :${parents[0]}`);
    for (const other of parents.slice(1)) lines.push(`merge :${other}`);
    lines.push(
      `M 100644 inline ${pick(AREAS)}.c`,
      "data 8",
      String(mark).padStart(7, "0"),
      "",
    );
    buffer.push(`${lines.join("\n")}\n`);
    if (buffer.length >= 2000) flush();
    return mark;
  };

  let master = commit("master", "Initial revision", []);
  let next = master;
  let maint = master;
  const masterTips = [master];
  const topics = [];
  const tags = [];
  let topicCount = 0;
  let release = 0;
  const startTopic = () => {
    topicCount += 1;
    // Most topics start at master's tip; some at a master commit of a while ago, so their lanes run long.
    const base =
      random() < 0.25
        ? masterTips[
            Math.max(0, masterTips.length - 1 - Math.floor(random() * 40))
          ]
        : master;
    const initials = `${String.fromCharCode(97 + (topicCount % 26))}${String.fromCharCode(97 + ((topicCount * 11) % 26))}`;
    topics.push({
      name: `${initials}/${pick(AREAS)}-${topicCount}`,
      tip: base,
      own: 0,
      length: 1 + Math.floor(random() * 9),
      inNext: false,
    });
  };
  const mergeInto = (branch, tip, topic) =>
    commit(
      branch,
      `Merge branch '${topic.name}' into ${branch}`,
      [tip, topic.tip],
      "Integrator",
    );

  // Ten to thirty topics in flight, rising and falling over the history.
  while (mark < commits - 40) {
    const wanted = Math.round(20 + 10 * Math.sin(mark / 3000));
    while (topics.length < wanted) startTopic();
    const roll = random();
    const cooking = topics.filter((topic) => topic.own > 0 && !topic.inNext);
    const cooked = topics.filter((topic) => topic.inNext);
    if (roll < 0.62) {
      const topic = pick(topics);
      if (topic.own < topic.length) {
        topic.tip = commit(
          "topic",
          `${topic.name.split("/")[1].replace(/-\d+$/, "")}: ${pick(VERBS)} ${pick(NOUNS)}`,
          [topic.tip],
        );
        topic.own += 1;
      }
    } else if (roll < 0.78 && cooking.length > 0) {
      const topic = pick(cooking);
      next = mergeInto("next", next, topic);
      topic.inNext = true;
    } else if (roll < 0.92 && cooked.length > 0) {
      // The oldest cooked topics graduate first, as a rule.
      const topic = random() < 0.7 ? cooked[0] : pick(cooked);
      master = mergeInto("master", master, topic);
      masterTips.push(master);
      if (random() < 0.08) maint = mergeInto("maint", maint, topic);
      topics.splice(topics.indexOf(topic), 1);
    } else if (roll < 0.95) {
      next = commit("next", "Sync with 'master'", [next, master], "Integrator");
    } else if (roll < 0.97 && maint !== master) {
      master = commit(
        "master",
        "Merge branch 'maint'",
        [master, maint],
        "Integrator",
      );
      masterTips.push(master);
    } else {
      release += 1;
      master = commit(
        "master",
        `The ${release}th batch`,
        [master],
        "Integrator",
      );
      masterTips.push(master);
      if (release % 6 === 0)
        tags.push([`v2.${Math.floor(release / 6)}.0`, master]);
      else if (release % 6 >= 4)
        tags.push([
          `v2.${Math.floor(release / 6) + 1}.0-rc${(release % 6) - 4}`,
          master,
        ]);
      if (release % 6 === 0) {
        maint = commit(
          "maint",
          `Git 2.${Math.floor(release / 6)}.1`,
          [maint],
          "Integrator",
        );
        tags.push([`v2.${Math.floor(release / 6)}.1`, maint]);
      }
    }
  }
  let seen = next;
  for (const topic of topics)
    if (topic.own > 0) seen = mergeInto("seen", seen, topic);

  for (const [name, at] of [
    ["master", master],
    ["next", next],
    ["seen", seen],
    ["maint", maint],
  ]) {
    buffer.push(`reset refs/heads/${name}\nfrom :${at}\n\n`);
    buffer.push(`reset refs/remotes/origin/${name}\nfrom :${at}\n\n`);
  }
  for (const [name, at] of tags)
    buffer.push(`reset refs/tags/${name}\nfrom :${at}\n\n`);
  flush();
  child.stdin.end();
  return done.then(() => {
    // The topics' commits went through one scratch branch; only the integration branches stay, as in a clone.
    git(repo, "update-ref", "-d", "refs/heads/topic");
    git(repo, "config", "branch.master.remote", "origin");
    git(repo, "config", "branch.master.merge", "refs/heads/master");
    git(repo, "config", "remote.origin.url", "https://example.com/project.git");
    git(
      repo,
      "config",
      "remote.origin.fetch",
      "+refs/heads/*:refs/remotes/origin/*",
    );
    git(repo, "reset", "--quiet", "--hard", "master");
    git(repo, "commit-graph", "write", "--reachable");
    fs.writeFileSync(path.join(repo, ".complete"), "");
    return repo;
  });
}
