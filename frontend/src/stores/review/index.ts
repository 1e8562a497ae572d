export * from './target';
export * from './hunkKey';
export * from './store';
export * from './filters';
export * from './marks';
