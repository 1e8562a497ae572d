// The platform comes from the settings' detection, so every part agrees on it.
export { detectPlatform, type Platform } from '../stores/settings/platform';
