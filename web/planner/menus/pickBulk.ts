// What the pick menu tells the user after a bulk action.
import { push } from '../../shell/toast/toastStore';

export const PICK_EDGE = 8;

/** Kept inside the window: moved left and up just enough to stay 8 px from the right and bottom. */
export function pickMenuPosition(x: number, y: number, w: number, h: number, vw: number, vh: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(x, vw - PICK_EDGE - w)), top: Math.max(0, Math.min(y, vh - PICK_EDGE - h)) };
}

/** Runs one bulk action and reports nothing done or a failure; the action's own receipt reports success. */
export async function runBulk(verb: string, action: () => number | Promise<number>): Promise<void> {
  try {
    const n = await action();
    if (n === 0) push({ text: `没有可${verb}的 —— 选中的这些已经不在清单里了`, icon: 'undo', ttl: 5000 });
  } catch (err) {
    console.error(`[pick] 批量${verb}失败`, err);
    push({ text: `没${verb}成 —— 出错了,再试一次`, icon: 'bell', ttl: 8000 });
  }
}
