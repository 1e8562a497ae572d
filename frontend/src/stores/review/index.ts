export * from './target';
export * from './hunkKey';
export * from './store';
