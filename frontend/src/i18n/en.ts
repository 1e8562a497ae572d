// English catalogue: the reference for key paths and placeholders.
export const en = {
  errors: {
    repoNotFound: "Couldn't open {path}. The folder was removed or is no longer a Git repository.",
    repoInvalid: "Couldn't open {path}. {message}",
    corruptObject: 'The repository has a corrupt object. {message}',
    refNotFound: 'That branch or commit does not exist any more. {message}',
    headMoved: 'HEAD moved meanwhile: nothing changed.',
    headHeld: 'An operation in progress or conflicts hold HEAD: finish or abort it, or resolve them, first. {message}',
    cancelled: 'The operation was cancelled.',
    timeout: 'The operation took too long and was stopped.',
    gitNotStarted: 'git could not be started. {message} Set the git executable in Settings.',
    indexLock:
      'git could not take the index lock (index.lock). Another git process may be running; if none is, delete .git/index.lock and try again. {message}',
    gitFailed: 'git reported an error. {message}',
    spawnFailed: 'The command could not be started. {message}',
    notOnDisk: '{path} is not on disk.',
    indexDatabase: 'The repository list could not be saved. {message}',
    indexFolder: "Couldn't scan {path}. {message}",
    watcherUnavailable: 'Changes in this repository will not be detected automatically.',
    stashNotFound: 'That stash is no longer in the list: it was applied or dropped outside Talvoru.',
    notConflicted: '{path} is no longer conflicted: nothing was written.',
    conflictGone: "The conflict of {path} can't be brought back: git no longer holds its sides.",
    submoduleConflict: '{path} is a submodule: check out the commit you want inside it, then mark it resolved.',
    generic: '{message}',
  },
  settings: {
    about: {
      versionLine: 'Talvoru {version}',
      versionUnavailable: 'Version unavailable',
    },
  },
};

type Catalogue<T> = { [K in keyof T]: T[K] extends string ? string : Catalogue<T[K]> };
/** The shape every other catalogue must have. */
export type MessageCatalogue = Catalogue<typeof en>;
