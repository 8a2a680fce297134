// Which kind of file an attachment is, by its type and else by its name's extension.
export type AttachmentKind = 'image' | 'pdf' | 'text' | 'code' | 'sheet' | 'audio' | 'video' | 'archive' | 'other';

const BY_EXTENSION: Record<Exclude<AttachmentKind, 'other'>, string[]> = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'heic', 'avif'],
  pdf: ['pdf'],
  text: ['txt', 'md', 'markdown', 'rtf', 'log', 'doc', 'docx', 'odt'],
  code: ['json', 'xml', 'yml', 'yaml', 'ts', 'tsx', 'js', 'jsx', 'py', 'rs', 'go', 'java', 'sql', 'sh'],
  sheet: ['csv', 'xls', 'xlsx', 'ods', 'numbers'],
  audio: ['mp3', 'wav', 'm4a', 'flac', 'ogg', 'aac'],
  video: ['mp4', 'mov', 'mkv', 'webm', 'avi'],
  archive: ['zip', 'rar', '7z', 'gz', 'tar'],
};

export const ATTACHMENT_KIND_LABEL: Record<AttachmentKind, string> = {
  image: '图片',
  pdf: 'PDF',
  text: '文本',
  code: '代码',
  audio: '音频',
  video: '视频',
  archive: '压缩包',
  sheet: '表格',
  other: '文件',
};

/** The part after the last ".", lower-cased; none when the name's only "." starts it (.bashrc). */
function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  return name.slice(dot + 1).toLowerCase();
}

export function attachmentKindOf(mime: string | undefined, name: string): AttachmentKind {
  const type = (mime ?? '').toLowerCase();
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  if (type === 'application/pdf') return 'pdf';
  if (type === 'text/csv') return 'sheet';
  if (type === 'application/json' || type === 'application/xml' || type === 'text/xml') return 'code';
  if (['application/zip', 'application/x-7z-compressed', 'application/x-tar', 'application/gzip'].includes(type)) return 'archive';
  if (type.startsWith('text/')) return 'text';
  const ext = extensionOf(name);
  if (!ext) return 'other';
  for (const [kind, exts] of Object.entries(BY_EXTENSION)) if (exts.includes(ext)) return kind as AttachmentKind;
  return 'other';
}
