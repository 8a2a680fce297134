// Keeps keyboard focus on the page when the focused element is removed (a deleted row, a closed
// card): focus moves to the nearest neighbour that is still there instead of falling to the body.

export const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface Link {
  el: Element;
  parent: Node | null;
  next: Element | null;
  prev: Element | null;
}

const focusable = (el: Element): el is HTMLElement | SVGElement => typeof (el as HTMLElement).focus === 'function';

export function installFocusKeeper(doc: Document | undefined = globalThis.document): () => void {
  const win = doc?.defaultView;
  if (!doc || !win || typeof win.MutationObserver !== 'function') return () => {};

  let chain: Link[] = [];

  const onFocusIn = (e: FocusEvent) => {
    const target = e.target;
    if (!(target instanceof win.Element)) return;
    const next: Link[] = [];
    for (let el: Element | null = target; el && el !== doc.body; el = el.parentElement) {
      next.push({ el, parent: el.parentNode, next: el.nextElementSibling, prev: el.previousElementSibling });
    }
    chain = next;
  };

  const rescue = () => {
    if (chain.length === 0 || doc.contains(chain[0].el)) return;
    const active = doc.activeElement;
    if (active && active !== doc.body) {
      chain = [];
      return;
    }
    const gone = chain.find((l) => !doc.contains(l.el) && l.parent !== null && doc.contains(l.parent));
    chain = [];
    if (!gone) return;
    const inDoc = (n: Node | null): n is Element => n !== null && n instanceof win.Element && doc.contains(n);
    const pick = inDoc(gone.next) ? gone.next : inDoc(gone.prev) ? gone.prev : inDoc(gone.parent) ? gone.parent : null;
    if (!pick) return;
    const target = pick.matches(FOCUSABLE) ? pick : (pick.querySelector(FOCUSABLE) ?? pick);
    if (target === pick && !pick.matches(FOCUSABLE)) pick.setAttribute('tabindex', '-1');
    if (focusable(target)) target.focus();
  };

  const observer = new win.MutationObserver(rescue);
  if (doc.body) observer.observe(doc.body, { childList: true, subtree: true });
  doc.addEventListener('focusin', onFocusIn, true);
  return () => {
    observer.disconnect();
    doc.removeEventListener('focusin', onFocusIn, true);
    chain = [];
  };
}
