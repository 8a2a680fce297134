// Where the brief and the review go as a card in the chat. The chat installs its `pushBrief` once
// it exists; until then nothing is pushed and nothing claims it was.

export type BriefCardKind = 'morning' | 'review';
export type BriefSink = (kind: BriefCardKind, time: string) => void;

let sink: BriefSink | null = null;

export function setBriefSink(next: BriefSink | null): void {
  sink = next;
}

export function pushBrief(kind: BriefCardKind, time: string): void {
  try {
    sink?.(kind, time);
  } catch (err) {
    console.error('[reminders] 简报卡片没放进聊天', err);
  }
}
