export * from './pieces';
export * from './choices';
export * from './argumentRecords';
export * from './results';
export * from './resultRecords';
export * from './commands';
