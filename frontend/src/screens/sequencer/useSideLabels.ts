// The texts of taking one side of a conflict: the button, and the
// confirmation that says what goes.
import { useI18n } from 'vue-i18n';
import { baseName } from '../../helpers';
import { sideKeepsFile, sideParams, type ConflictKind, type Side, type SideHolder, type Sides } from '../../stores/sequencer';

export function useSideLabels() {
  const { t } = useI18n();

  const takeLabel = (holder: SideHolder) => t(`sequencer.take.${holder.kind}`, sideParams(holder));

  function confirmation(sides: Sides, path: string, kind: ConflictKind, side: Side): { title: string; body: string; confirm: string } {
    const kept = sides[side];
    const lost = sides[side === 'ours' ? 'theirs' : 'ours'];
    const lostText = t(`sequencer.lost.${lost.kind}`, { ...sideParams(lost), path });
    const title = t(`sequencer.title.${kept.kind}`, { ...sideParams(kept), file: baseName(path) });
    const body = sideKeepsFile(kind, side)
      ? t('sequencer.keepBody', { lost: lostText })
      : t('sequencer.deleteBody', { lost: lostText, holder: t(`sequencer.holder.${kept.kind}`, sideParams(kept)) });
    return { title, body, confirm: takeLabel(kept) };
  }

  return { takeLabel, confirmation };
}
