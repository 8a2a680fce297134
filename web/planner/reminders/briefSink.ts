// Where the brief and the review go as a card in the chat. The chat installs its `pushBrief` once
// it exists; until then nothing is pushed and nothing claims it was.

export type BriefCardKind = 'morning' | 'review';
/** Answers whether the chat now shows the card (false: the brief must show some other way). */
export type BriefSink = (kind: BriefCardKind, time: string) => boolean;

let sink: BriefSink | null = null;

export function setBriefSink(next: BriefSink | null): void {
  sink = next;
}

/** Answers whether a chat took the card. */
export function pushBrief(kind: BriefCardKind, time: string): boolean {
  try {
    return sink?.(kind, time) === true;
  } catch (err) {
    console.error('[reminders] 简报卡片没放进聊天', err);
    return false;
  }
}
