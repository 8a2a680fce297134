// Hot-key texts: what a key press while recording becomes, how the row describes the combination in
// force, and how the first-run dialog recognises a press of the recorded combination in the page.

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

/** What one key press does to a recording in progress. */
export type RecordOutcome = { kind: 'cancel' } | { kind: 'ignore' } | { kind: 'save'; combo: string };

const MODIFIER_KEYS: ReadonlySet<string> = new Set(['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super', 'Hyper', 'AltGraph']);

/** The key's part of a combination: a blank is "Space", one character in upper case, else its key name. */
export function keyPart(key: string): string {
  if (key === ' ' || key === 'Spacebar') return 'Space';
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

/**
 * Escape cancels; a modifier alone, or a key without Ctrl, Alt or Super, is ignored (recording goes
 * on): a global grab of Shift+K would take the capital K from every application. Otherwise the held
 * modifiers in the order Ctrl, Alt, Shift, Super and then the key, joined by "+".
 */
export function recordKey(e: KeyPress): RecordOutcome {
  if (e.key === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(e.key) || e.key === 'Unidentified' || e.key === 'Dead' || e.key === '') return { kind: 'ignore' };
  const mods: string[] = [];
  if (e.ctrlKey) mods.push('Ctrl');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  // The desktop's name for the logo key; the native grab knows it as "super".
  if (e.metaKey) mods.push('Super');
  if (!e.ctrlKey && !e.altKey && !e.metaKey) return { kind: 'ignore' };
  return { kind: 'save', combo: [...mods, keyPart(e.key)].join('+') };
}

export const HOTKEY_SAVED_TEXT = '快捷键已保存并生效';
export const HOTKEY_FREE_DESC = '在任何软件里都能按,不用切回 Mivo。';
export const RECORDING_LABEL = '按下新组合键…(Esc 取消)';
export const COMPACT_LABEL = '换个快捷键';

/** The hot-key row's description: taken when the combination in force is not the recorded one. */
export function hotkeyDesc(recorded: string, active: string): string {
  // Nothing took (the recorded key and every fallback were refused): no key to name as in force.
  if (active === '') return recorded + ' 被别的程序占用(常见如桌面的启动器),现在没有可用的快捷键;托盘左键也能打开迷你条。';
  if (active !== recorded) return recorded + ' 被别的程序占用(常见如桌面的启动器),已改用 ' + active + '。';
  return HOTKEY_FREE_DESC;
}

/** "按一下 Alt + Space 试试": only the first "+" is spaced. */
export function tryTitle(hotkey: string): string {
  return '按一下 ' + hotkey.replace('+', ' + ') + ' 试试';
}

/** The combination's parts, one per key cap. */
export const hotkeyCaps = (hotkey: string): string[] => hotkey.split('+');
