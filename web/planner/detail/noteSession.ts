// The note editor's own text against the stored note: saves 600 ms after the last change and on
// leaving the field, never an over-long text, and never lets a stored change overwrite unsaved typing.
import { NOTE_MAX_CHARS, NOTE_SAVE_MS, normalizeNote } from './detailTexts';

export class NoteSession {
  text: string;
  /** Typed text not yet saved (pending, or held back because it is over the limit). */
  dirty = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    value: string | undefined,
    private readonly save: (text: string) => void,
    private readonly changed: (text: string) => void = () => {},
  ) {
    this.text = value ?? '';
  }

  get withinLimit(): boolean {
    return this.text.length <= NOTE_MAX_CHARS;
  }

  /** The user changed the text. */
  input(text: string): void {
    this.text = text;
    this.dirty = true;
    this.restart();
  }

  /** The stored note changed (a save of ours, another window, sync). */
  stored(value: string | undefined): void {
    // Our own save coming back (trimmed) changes nothing in the field.
    if (normalizeNote(value ?? '') === normalizeNote(this.text)) return;
    if (this.dirty) return;
    this.text = value ?? '';
    this.changed(this.text);
  }

  /** Saves now when there is unsaved text within the limit. */
  flush(): void {
    this.stop();
    if (!this.dirty || !this.withinLimit) return;
    this.dirty = false;
    this.save(this.text);
  }

  /** The editor goes away (another item was selected): a pending save goes to the item it was typed for. */
  dispose(): void {
    this.flush();
  }

  private restart(): void {
    this.stop();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flush();
    }, NOTE_SAVE_MS);
  }

  private stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
