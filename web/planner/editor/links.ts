// Link checks shared by the event editor and the detail panel.

export function isWebLink(text: string): boolean {
  return /^https?:\/\//i.test(text);
}

const MEETING_MARKS = ['zoom', 'meet.', 'teams.', 'tencent', '腾讯会议', 'voov', 'webex', 'feishu', '飞书'];

export function isMeetingLink(text: string): boolean {
  const t = text.toLowerCase();
  return MEETING_MARKS.some((m) => t.includes(m));
}
