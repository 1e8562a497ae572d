export * from './keys';
export * from './table';
export * from './registry';
export * from './useShortcut';
export * from './capture';
export * from './listKeys';
