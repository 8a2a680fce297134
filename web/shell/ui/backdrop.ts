// A modal's backdrop closes it on a click, but only when the press began on the backdrop too: a text
// selection started inside the dialog and let go over the backdrop also clicks the backdrop, and
// must not throw away what was typed.

export interface BackdropHandlers {
  onpointerdown: (e: PointerEvent) => void;
  onclick: (e: MouseEvent) => void;
}

export function backdropClose(onClose: () => void): BackdropHandlers {
  let pressedOnBackdrop = false;
  return {
    onpointerdown: (e) => {
      pressedOnBackdrop = e.target === e.currentTarget;
    },
    onclick: (e) => {
      const close = pressedOnBackdrop && e.target === e.currentTarget;
      pressedOnBackdrop = false;
      if (close) onClose();
    },
  };
}
