import { afterEach, describe, expect, it } from 'vitest';
import { installAutomationHandle } from './automationHandle';

describe('automation handle', () => {
  afterEach(() => {
    Object.defineProperty(navigator, 'webdriver', { value: false, configurable: true });
  });

  it('is absent on a normal start', () => {
    installAutomationHandle();
    expect('__mivoAutomation' in window).toBe(false);
  });

  it('exists only while the engine reports a WebDriver session', () => {
    Object.defineProperty(navigator, 'webdriver', { value: true, configurable: true });
    installAutomationHandle();
    const handle = (window as unknown as { __mivoAutomation: { prefs: () => unknown } }).__mivoAutomation;
    expect(typeof handle.prefs).toBe('function');
    expect(Object.isFrozen(handle)).toBe(true);
  });
});
