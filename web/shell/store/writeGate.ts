// A global gate for serialised writes: while it is closed, runs requested in the meantime wait for
// it to open. Used by the reminder start-up on phones around draining native reminder actions.

let gate: { opened: Promise<void>; open: () => void } | null = null;

/** Closes the gate; does nothing when it is already closed. */
export function pauseWrites(): void {
  if (gate) return;
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  gate = { opened, open };
}

/** Opens the gate and releases every run waiting on it. */
export function resumeWrites(): void {
  if (!gate) return;
  const closed = gate;
  gate = null;
  closed.open();
}

/** The pending opening of the gate when it is closed, or null when it is open. */
export function closedGate(): Promise<void> | null {
  return gate ? gate.opened : null;
}
