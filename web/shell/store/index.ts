export type { KvRepo } from './kvRepo';
export { LocalStorageRepo } from './localStorage.repo';
export { openRepo } from './openRepo';
export { gatedWrite, SerialWriter, writersIdle, type SaveFunction } from './serialWriter';
export { pauseWrites, resumeWrites } from './writeGate';
export { noteWriteFailure, noteWriteSuccess, WRITE_FAILURE_TEXT } from './writeFailure';
// SqliteRepo stays out of this barrel: openRepo loads it on demand, as its own chunk.
export type { SqlDriver, SqlHandle } from './sql.driver';
