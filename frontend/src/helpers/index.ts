export * from './time';
export * from './paths';
export * from './text';
export * from './refs';
export * from './match';
export * from './lists';
export * from './focus';
export * from './rowActions';
