// What the user types to sign in, and how it travels to the service.

/** 1–64 non-blank, non-"@" characters, "@", 1–255 such characters, ".", and at least 2 more. */
export const EMAIL_PATTERN = /^[^\s@]{1,64}@[^\s@]{1,255}\.[^\s@]{2,}$/;
/** A Chinese mobile number: 11 digits, "1", then 3 to 9. */
export const PHONE_PATTERN = /^1[3-9]\d{9}$/;

export type IdentityBody = { email: string } | { phone: string };

/** The identity as the service takes it: an e-mail address when it looks like one, else a phone number. */
export function identityBody(text: string): IdentityBody {
  return EMAIL_PATTERN.test(text) ? { email: text } : { phone: text };
}

export type Channel = 'email' | 'phone';

export function identityValid(channel: Channel, trimmed: string): boolean {
  return channel === 'email' ? EMAIL_PATTERN.test(trimmed.toLowerCase()) : PHONE_PATTERN.test(trimmed);
}

/** What is sent: e-mail addresses in lower case, phone numbers as typed. */
export function identityToSend(channel: Channel, trimmed: string): string {
  return channel === 'email' ? trimmed.toLowerCase() : trimmed;
}

/** "ab***@example.com" / "138****5678": the typed case of the first characters is kept. */
export function maskIdentity(channel: Channel, trimmed: string): string {
  if (channel === 'email') {
    const at = trimmed.indexOf('@');
    const name = at < 0 ? trimmed : trimmed.slice(0, at);
    return `${name.slice(0, 2)}***@${at < 0 ? '' : trimmed.slice(at + 1)}`;
  }
  return `${trimmed.slice(0, 3)}****${trimmed.slice(-4)}`;
}
