// Local storage can be missing (some embedded contexts) or throw (quota, privacy settings); none of
// the small values kept there is worth failing a caller over.

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const safeLocalStorage = {
  get(key: string): string | null {
    try {
      return store()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      store()?.setItem(key, value);
    } catch {
      /* ignored */
    }
  },
  del(key: string): void {
    try {
      store()?.removeItem(key);
    } catch {
      /* ignored */
    }
  },
};
