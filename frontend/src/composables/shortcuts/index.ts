export * from './useShortcut';
export * from './capture';
export * from './listKeys';
