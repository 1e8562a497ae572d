export * from '../../model/reviewTarget';
export * from './hunkKey';
export * from './store';
export * from './filters';
export * from './marks';
