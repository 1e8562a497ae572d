export * from './platform';
export * from './rules';
export * from './templates';
export * from './legacy';
export * from './memoryFile';
export * from './store';
export * from './startup';
