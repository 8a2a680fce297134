// The icon of each attachment kind, shared by every list of files.
import FileArchive from '@lucide/svelte/icons/file-archive';
import FileAudio from '@lucide/svelte/icons/file-music';
import FileCode from '@lucide/svelte/icons/file-code';
import FileImage from '@lucide/svelte/icons/file-image';
import FileSpreadsheet from '@lucide/svelte/icons/file-spreadsheet';
import FileText from '@lucide/svelte/icons/file-text';
import FileVideo from '@lucide/svelte/icons/file-play';
import File from '@lucide/svelte/icons/file';
import type { AttachmentKind } from './attachmentKind';

export const ATTACHMENT_ICON: Record<AttachmentKind, typeof File> = {
  image: FileImage,
  pdf: FileText,
  text: FileText,
  code: FileCode,
  sheet: FileSpreadsheet,
  audio: FileAudio,
  video: FileVideo,
  archive: FileArchive,
  other: File,
};
