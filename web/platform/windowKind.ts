export type WindowKind = 'main' | 'mini';

/** The window's role, decided by the address hash: "#/mini…" is the mini bar, anything else the main window. */
export function windowKind(hash: string): WindowKind {
  return hash.startsWith('#/mini') ? 'mini' : 'main';
}

/** Marks the root element with the role (the stylesheet makes the mini page transparent through it). */
export function applyWindowKind(doc: Document, hash: string): WindowKind {
  const kind = windowKind(hash);
  doc.documentElement.setAttribute('data-window', kind);
  return kind;
}
