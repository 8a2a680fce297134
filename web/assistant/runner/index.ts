export * from './runner';
export * from './parts';
