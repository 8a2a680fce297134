export * from './runner';
export * from './flags';
