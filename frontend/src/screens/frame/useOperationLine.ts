// The status bar's line of the running operation, shared by its home and open-repository parts.
import { computed, type ComputedRef } from 'vue';
import { useI18n } from 'vue-i18n';
import { useHomeFolder } from '../../composables/frame/shared';
import { useOperationsStore } from '../../stores/operations';
import { cancelledCommand, operationText, type OperationDefaults } from './statusText';

export interface OperationLine {
  text: ComputedRef<string>;
  fraction: ComputedRef<number | null>;
  /** What Escape stops now, for "cancel {what}". */
  cancelling: ComputedRef<'push' | 'pull' | 'fetch' | null>;
}

export function useOperationLine(defaults: () => OperationDefaults): OperationLine {
  const { t } = useI18n();
  const operations = useOperationsStore();
  const home = useHomeFolder();
  const text = computed(() => {
    const entry = operations.current;
    return entry ? operationText(entry, defaults(), (key, named, plural) => t(key, named, plural), home.value) : '';
  });
  const fraction = computed(() => operations.currentFraction);
  const cancelling = computed(() => {
    const entry = operations.current;
    return entry?.cancellable ? cancelledCommand(entry.label) : null;
  });
  return { text, fraction, cancelling };
}
