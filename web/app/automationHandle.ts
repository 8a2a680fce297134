// When a WebDriver session drives the page (navigator.webdriver, set by the engine itself and never
// by a page), end-to-end tests get a small handle on the stores, to act as a screen would. A normal
// start never installs it.
import { useAttachments } from '../account/attachments/useAttachments';
import type { AttachmentOwner } from '../account/attachments/model';
import { LocalAiStore } from '../assistant/localAi/store';
import { installLocalAi, localAiApiKey, localAiBaseUrl, startLocalAi } from '../assistant/localAi/instance';
import { useSchedule } from '../planner/store';
import { AppStore, flushPrefs, setPrefs } from '../shell/prefs/appStore';
import { writersIdle } from '../shell/store/serialWriter';
import { UpdateOfferStore } from './root/updateOffer';

export function installAutomationHandle(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  Object.defineProperty(window, '__mivoAutomation', {
    value: Object.freeze({
      prefs: () => AppStore.get(),
      setPrefs,
      flushPrefs,
      schedule: () => useSchedule.get(),
      addDraft: useSchedule.addDraft,
      /** Attaches a small text file to an item, as picking it in the detail panel would. */
      attach: (owner: AttachmentOwner, name: string, text: string) => useAttachments.add(owner, new File([text], name, { type: 'text/plain' })),
      /** Settles once the saves the stores queued so far have landed: a test restarts only after that. */
      writersIdle,
      /** Shows the update banner as a found update would; its apply does nothing. */
      offerUpdate: (version: string) => UpdateOfferStore.offer(version, async () => {}),
      localAi: Object.freeze({
        state: () => LocalAiStore.get(),
        install: installLocalAi,
        start: startLocalAi,
        baseUrl: localAiBaseUrl,
        apiKey: localAiApiKey,
      }),
    }),
  });
}
