// The texts of taking one side of a conflict: the button, and the
// confirmation that says what goes.
import { useI18n } from 'vue-i18n';
import { baseName } from '../../helpers';
import { sideKeepsFile, sideParams, type ConflictKind, type Side, type SideHolder, type Sides } from '../../stores/sequencer';

export function useSideLabels() {
  const { t } = useI18n();

  const takeLabel = (holder: SideHolder) => t(`sequencer.side.use.${holder.kind}`, sideParams(holder));

  function confirmation(sides: Sides, path: string, kind: ConflictKind, side: Side): { title: string; body: string; confirm: string } {
    const kept = sides[side];
    const lost = sides[side === 'ours' ? 'theirs' : 'ours'];
    const lostText = t(`sequencer.side.lost.${lost.kind}`, { ...sideParams(lost), path });
    const title = t(`sequencer.side.title.${kept.kind}`, { ...sideParams(kept), file: baseName(path) });
    const body = sideKeepsFile(kind, side)
      ? t('sequencer.side.body', { lost: lostText })
      : t('sequencer.side.bodyDeleted', { lost: lostText, holder: t(`sequencer.side.holder.${kept.kind}`, sideParams(kept)) });
    return { title, body, confirm: takeLabel(kept) };
  }

  return { takeLabel, confirmation };
}
