// The one way a store reports a failed back-end call: an error toast with the
// failure's catalogue message and git's output behind its toggle.
import { errorMessageKey, toAppError } from '../client';
import { useToastsStore } from './toasts';

export function toastFailure(reason: unknown, path = ''): void {
  const error = toAppError(reason);
  const { key, params } = errorMessageKey(error, path);
  useToastsStore().push({ kind: 'error', key, params, ...(error.detail ? { output: error.detail } : {}) });
}
