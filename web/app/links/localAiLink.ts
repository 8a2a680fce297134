import { derived } from 'svelte/store';
import { refreshLocalAiReady } from '../../assistant/localAi/instance';
import { LocalAiStore } from '../../assistant/localAi/store';
import { localAiSource } from '../layout/sources';

/** The rail and the other screens follow `ready` from here on; it is read once at once. Answers the disconnect. */
export function connectLocalAi(): () => void {
  const stop = localAiSource.connect(derived(LocalAiStore, (s) => ({ ready: s.ready })));
  void refreshLocalAiReady();
  return stop;
}
