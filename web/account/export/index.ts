export { crc32, buildStoredZip, dosDateTime, type ZipEntry } from './zip';
export { buildIcs, escapeIcsText, rruleOf, UID_DOMAIN } from './ics';
export { buildJsonExport, trimmedCount, EXPORT_SCHEMA, type JsonExport } from './jsonExport';
export { buildAttachmentsArchive, clearAttachments, archiveEntryName, type AttachmentsArchive } from './archive';
export { exportAll, exportFileNames, ARTIFACT_LABELS, type ExportResult, type ExportArtifact, type ArtifactKind } from './exportAll';
export { clearAllData, registerClearAllStop, ownLocalKeys, KEPT_LOCAL_KEYS } from './clearAll';
export { provideStoreFlush, type LateStore } from './storePorts';
export { openAttachment } from '../attachments/open';
