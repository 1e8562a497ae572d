// A failure in the reader's language: the one way a screen turns an AppError
// into the text it shows.
import { useI18n } from 'vue-i18n';
import type { AppError } from '../client';
import { errorMessageKey } from '../stores/runOperation';

type ShownError = Pick<AppError, 'code' | 'message' | 'detail'>;

export function useErrorMessage() {
  const { t } = useI18n();
  /** `path` is what the failure is about, for the messages that name it. */
  const errorMessage = (error: ShownError, path = '') => {
    const { key, params } = errorMessageKey(error, path);
    return t(key, params);
  };
  /** The message with git's output, as an ErrorBanner shows them. */
  const errorBanner = (error: ShownError, path = '') => ({ message: errorMessage(error, path), output: error.detail ?? '' });
  return { errorMessage, errorBanner };
}
