// Commit and push in one step: the push plan is decided before the commit,
// so a push that cannot go leaves the draft uncommitted.
import { baseName } from '../../helpers';
import { useChangesStore, type ChangesModel } from '../../stores/changes';
import { useRemotesStore } from '../../stores/remotes';
import { useRepoStore } from '../../stores/repo';
import { useToastsStore } from '../../stores/toasts';
import { planPush, type PushPlan } from '../sync/useSync';

export function useCommitAndPush() {
  const repo = useRepoStore();
  const remotes = useRemotesStore();
  const toasts = useToastsStore();
  const openModel = useChangesStore();

  /** The push plan for committing `model` on the open repository's current branch. */
  function planFor(model: ChangesModel): PushPlan {
    const current = repo.currentBranch;
    const name = repo.repo?.detached ? null : (repo.repo?.currentBranch ?? null);
    return planPush({
      branch:
        name === null
          ? null
          : { name, upstream: current?.upstream ?? null, ahead: current?.ahead ?? 0, behind: null, unborn: !current, gone: false },
      remotes: remotes.loaded ? remotes.remotes.map((remote) => remote.name) : null,
      amend: model.draft.amend,
      openRepository: model === openModel,
    });
  }

  async function commitAndPush(model: ChangesModel): Promise<boolean> {
    if (!model.canCommit) return false;
    const plan = planFor(model);
    if (plan.kind === 'refused') {
      toasts.push({ kind: 'info', key: `changes.pushRefused.${plan.reason}` });
      return false;
    }
    const root = repo.root;
    const amended = model.draft.amend;
    if (!(await model.commit())) return false;
    if (repo.root !== root) {
      toasts.push({ kind: 'info', key: 'changes.committedNotPushed', params: { name: baseName(root ?? '') } });
      return true;
    }
    if (plan.kind === 'dialog') remotes.ask({ kind: 'push', branch: plan.branch });
    else
      void remotes.pushWhenFree(
        { remote: plan.remote, branch: plan.branch, tag: null, delete: false, setUpstream: plan.publish, forceWithLease: false },
        { retry: true, amended },
      );
    return true;
  }

  return { planFor, commitAndPush };
}
