import { describe, expect, it, vi } from 'vitest';
import { MEMORY_FIRST_SAMPLE_MS, MEMORY_SAMPLE_EVERY_MS, runStartSequence, type StartSteps } from './startSequence';

function recorder() {
  const log: string[] = [];
  const step = (name: string, result?: () => unknown) => () => {
    log.push(name);
    return result?.();
  };
  return { log, step };
}

describe('runStartSequence', () => {
  it.each([
    ['main', ['prefs', 'schedule', 'methods', 'chat', 'memory', 'goals', 'focus', 'reminders', 'gc', 'track:perf_launch', 'syncMe', 'sync']],
    ['mini', ['prefs', 'schedule', 'methods', 'syncMe']],
  ] as const)('runs the %s window steps in order', async (kind, expected) => {
    const { log, step } = recorder();
    const steps: StartSteps = {
      hydratePrefs: step('prefs'),
      hydrateSchedule: step('schedule'),
      loadMethods: step('methods'),
      hydrateChat: step('chat'),
      hydrateMemory: step('memory'),
      hydrateGoals: step('goals'),
      hydrateFocus: step('focus'),
      startReminders: step('reminders'),
      startAttachmentGc: step('gc'),
      track: (e) => log.push(`track:${e}`),
      syncMe: step('syncMe'),
      startSyncWiring: step('sync'),
    };
    await runStartSequence(kind, steps);
    expect(log).toEqual(expected);
  });

  it('a failed hydration neither stops the others nor the services', async () => {
    const { log, step } = recorder();
    await runStartSequence('main', {
      hydratePrefs: step('prefs'),
      hydrateSchedule: step('schedule', () => {
        throw new Error('disk');
      }),
      hydrateGoals: step('goals', () => Promise.reject(new Error('x'))),
      hydrateFocus: step('focus'),
      startReminders: step('reminders'),
    });
    expect(log).toEqual(['prefs', 'schedule', 'goals', 'focus', 'reminders']);
  });

  it('waits for every hydration before starting reminders', async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const reminders = vi.fn();
    const done = runStartSequence('main', { hydrateChat: () => slow, startReminders: reminders });
    await Promise.resolve();
    expect(reminders).not.toHaveBeenCalled();
    release();
    await done;
    expect(reminders).toHaveBeenCalledOnce();
  });

  it('a rejected reminder start keeps none of the later steps from running, and still surfaces', async () => {
    const { log, step } = recorder();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(
      runStartSequence('main', {
        startReminders: step('reminders', () => Promise.reject(new Error('boom'))),
        startAttachmentGc: step('gc'),
        track: (e) => log.push(`track:${e}`),
        processMemoryMb: async () => 1,
        setTimer: () => log.push('memory timer'),
        syncMe: step('syncMe'),
        startSyncWiring: step('sync'),
      }),
    ).rejects.toThrow('boom');
    expect(log).toEqual(['reminders', 'gc', 'track:perf_launch', 'memory timer', 'syncMe', 'sync']);
    vi.mocked(console.error).mockRestore();
  });

  it('measures launch time and samples memory after a minute, then every ten minutes, only when above 0', async () => {
    vi.useFakeTimers();
    const track = vi.fn();
    const answers = [0, 180, 190];
    const processMemoryMb = vi.fn(() => Promise.resolve(answers.shift() ?? 0));
    await runStartSequence('main', { track, processMemoryMb, sinceLoad: () => 1234.6 });
    expect(track).toHaveBeenCalledWith('perf_launch', { cold_ms: 1235 });
    await vi.advanceTimersByTimeAsync(MEMORY_FIRST_SAMPLE_MS - 1);
    expect(processMemoryMb).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(processMemoryMb).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(MEMORY_SAMPLE_EVERY_MS * 2);
    expect(processMemoryMb).toHaveBeenCalledTimes(3);
    expect(track.mock.calls.filter(([e]) => e === 'perf_memory')).toEqual([
      ['perf_memory', { mb: 180 }],
      ['perf_memory', { mb: 190 }],
    ]);
    vi.useRealTimers();
  });

  it('skips sync wiring when the feature is off', async () => {
    const sync = vi.fn();
    await runStartSequence('main', { startSyncWiring: sync, syncFeature: false });
    expect(sync).not.toHaveBeenCalled();
  });
});
