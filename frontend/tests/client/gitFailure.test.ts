import { describe, expect, it } from 'vitest';
import { AppError } from '../../src/bridge';
import { classifyGitFailure, firstErrorLine, isDivergedFailure } from '../../src/client';

// Output of git 2.39 with prompts off, captured from real runs against local
// repositories and a local HTTP server that answers 401 and 403.
const git = {
  pushFetchFirst: [
    'To /tmp/gt/remote.git',
    ' ! [rejected]        main -> main (fetch first)',
    "error: failed to push some refs to '/tmp/gt/remote.git'",
    'hint: Updates were rejected because the remote contains work that you do',
    'hint: not have locally. This is usually caused by another repository pushing',
  ].join('\n'),
  pushNonFastForward: [
    'To /tmp/gt/remote.git',
    ' ! [rejected]        main -> main (non-fast-forward)',
    "error: failed to push some refs to '/tmp/gt/remote.git'",
    'hint: Updates were rejected because the tip of your current branch is behind',
  ].join('\n'),
  pullFastForwardOnly: [
    'From /tmp/gt/remote',
    ' * branch            main       -> FETCH_HEAD',
    '   4734ed9..40b2f13  main       -> origin/main',
    'fatal: Not possible to fast-forward, aborting.',
  ].join('\n'),
  checkoutOverwrite: [
    'error: Your local changes to the following files would be overwritten by checkout:',
    '\tf',
    'Please commit your changes or stash them before you switch branches.',
    'Aborting',
  ].join('\n'),
  branchExists: "fatal: a branch named 'main2' already exists",
  unknownHost: "fatal: unable to access 'https://nonexistent.invalid/x.git/': Could not resolve host: nonexistent.invalid",
  refused:
    "fatal: unable to access 'http://127.0.0.1:9/x.git/': Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
  sshRefused: [
    'ssh: connect to host 127.0.0.1 port 9: Connection refused',
    'fatal: Could not read from remote repository.',
    '',
    'Please make sure you have the correct access rights',
    'and the repository exists.',
  ].join('\n'),
  noPrompt: "fatal: could not read Username for 'http://127.0.0.1:18765': terminal prompts disabled",
  badPassword: "fatal: Authentication failed for 'http://127.0.0.1:18765/x.git/'",
  forbidden: "fatal: unable to access 'http://127.0.0.1:18765/forbid.git/': The requested URL returned error: 403",
  sshKey: 'git@example.com: Permission denied (publickey).\r\nfatal: Could not read from remote repository.',
  conflict: [
    'Auto-merging f',
    'CONFLICT (content): Merge conflict in f',
    'Automatic merge failed; fix conflicts and then commit the result.',
  ].join('\n'),
  missingRemoteRef: "fatal: couldn't find remote ref nosuch",
};

const failure = (detail: string | undefined, code = 'git.cli_failed', message = 'git failed') => new AppError(code, message, detail);

describe('firstErrorLine', () => {
  it.each([
    ['the fatal line after progress', git.pullFastForwardOnly, 'fatal: Not possible to fast-forward, aborting.'],
    ['the first error: or fatal: line', git.pushFetchFirst, "error: failed to push some refs to '/tmp/gt/remote.git'"],
    ['the first line that is no hint', 'hint: a\n\n  plain words  \nhint: b', 'plain words'],
    ['nothing for hints only', 'hint: a\nhint: b', ''],
    ['nothing for blank text', ' \r\n\n', ''],
    ['a line ended by CR LF, trimmed', 'x\r\nfatal: y\r\n', 'fatal: y'],
  ])('%s', (_what, text, line) => {
    expect(firstErrorLine(text)).toBe(line);
  });
});

describe('classifyGitFailure', () => {
  it.each([
    ['push refused (fetch first)', git.pushFetchFirst, 'rejected'],
    ['push refused (non-fast-forward)', git.pushNonFastForward, 'rejected'],
    ['fast-forward-only pull of diverged branches', git.pullFastForwardOnly, 'diverged'],
    ['local changes in the way', git.checkoutOverwrite, 'local-changes'],
    ['an existing branch', git.branchExists, 'branch-exists'],
    ['an unknown host', git.unknownHost, 'network'],
    ['a refused connection', git.refused, 'network'],
    ['a refused ssh connection', git.sshRefused, 'network'],
    ['no prompt for a user name', git.noPrompt, 'sign-in'],
    ['a wrong password', git.badPassword, 'sign-in'],
    // Also says "unable to access": the sign-in row comes first.
    ['HTTP 403', git.forbidden, 'sign-in'],
    ['an ssh key refused', git.sshKey, 'sign-in'],
    ['sign-in texts in another letter case', 'FATAL: AUTHENTICATION FAILED', 'sign-in'],
    ['rejected texts in another letter case', '! [REJECTED] main', 'other'],
    ['branch-exists split over two lines', "a branch named 'x\n' already exists", 'other'],
    ['a merge conflict', git.conflict, 'other'],
    ['a missing remote ref', git.missingRemoteRef, 'other'],
  ])('%s is %s', (_what, detail, reason) => {
    expect(classifyGitFailure(failure(detail)).reason).toBe(reason);
  });

  it('takes the fatal line after hints as the message', () => {
    const output = "hint: try again\nfatal: Authentication failed for 'https://h/r.git/'";
    expect(classifyGitFailure(failure(output))).toEqual({
      reason: 'sign-in',
      message: "fatal: Authentication failed for 'https://h/r.git/'",
      output,
    });
  });

  it("falls back to the error's message when the output has only hints", () => {
    expect(classifyGitFailure(failure('hint: one\nhint: two', 'git.cli_failed', 'push failed')).message).toBe('push failed');
  });

  it('reads the message when there is no detail', () => {
    expect(classifyGitFailure(failure(undefined, 'git.cli_failed', git.unknownHost))).toMatchObject({
      reason: 'network',
      output: git.unknownHost,
    });
  });

  it('calls refs.not_found "upstream-gone" whatever the output says', () => {
    expect(classifyGitFailure(failure(git.badPassword, 'refs.not_found')).reason).toBe('upstream-gone');
  });
});

describe('isDivergedFailure', () => {
  it.each([
    [git.pullFastForwardOnly, true],
    ["fatal: Diverging branches can't be fast-forwarded, you need to either:", true],
    ['not possible to fast-forward', false],
    [git.pushNonFastForward, false],
  ])('%j is %s', (text, diverged) => {
    expect(isDivergedFailure(text)).toBe(diverged);
  });
});
