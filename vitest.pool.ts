// The test runner's own process pool, with a start that may take as long as a busy machine needs.
//
// The runner gives a new worker a fixed minute to answer its start, and a minute and a half in all,
// before it fails the worker's files unrun. Booting a worker (node, the runner, the page environment)
// takes two or three seconds of processor time; on a machine loaded many times over, that is more
// than a minute of waiting. Here a worker counts as started once it has been asked to start; what is
// sent to it after that waits until it has really started, for up to START_LIMIT_MS. A worker that
// fails to start, or does not start in that time, still fails its files, with the reason.
import { ForksPoolWorker, type PoolOptions, type PoolRunnerInitializer, type WorkerRequest } from 'vitest/node';

const START_LIMIT_MS = 10 * 60_000;

type Listener = (message: unknown) => void;
type Response = { __vitest_worker_response__?: boolean; type?: string; error?: unknown };

class PatientForksWorker extends ForksPoolWorker {
  override readonly name = 'patient-forks';
  private starting = false;
  private started = false;
  private held: WorkerRequest[] = [];
  private readonly wrapped = new Map<Listener, Listener>();
  private readonly messageListeners = new Set<Listener>();
  private readonly errorListeners = new Set<Listener>();
  private limit: NodeJS.Timeout | undefined;

  constructor(options: PoolOptions) {
    super(options);
  }

  override on(event: string, callback: Listener): void {
    if (event === 'error') this.errorListeners.add(callback);
    if (event !== 'message') return super.on(event, callback);
    // The worker's own answer to its start is taken here: the runner has been told already.
    const wrapper: Listener = (raw) => {
      const message = this.deserialize(raw) as Response;
      if (message?.__vitest_worker_response__ && message.type === 'started' && !this.started) this.onStarted(message);
      else callback(raw);
    };
    this.wrapped.set(callback, wrapper);
    this.messageListeners.add(callback);
    super.on(event, wrapper);
  }

  override off(event: string, callback: Listener): void {
    if (event === 'error') this.errorListeners.delete(callback);
    if (event !== 'message') return super.off(event, callback);
    const wrapper = this.wrapped.get(callback);
    this.wrapped.delete(callback);
    this.messageListeners.delete(callback);
    if (wrapper) super.off(event, wrapper);
  }

  override send(message: WorkerRequest): void {
    if (this.started) return super.send(message);
    if (message.type !== 'start' || this.starting) {
      this.held.push(message);
      return;
    }
    this.starting = true;
    super.send(message);
    this.limit = setTimeout(() => this.fail(new Error(`the test worker did not start within ${START_LIMIT_MS / 60_000} minutes`)), START_LIMIT_MS).unref();
    const answer: Response = { __vitest_worker_response__: true, type: 'started' };
    setImmediate(() => this.messageListeners.forEach((listener) => listener(answer)));
  }

  override async stop(): Promise<void> {
    clearTimeout(this.limit);
    return super.stop();
  }

  private onStarted(message: Response): void {
    clearTimeout(this.limit);
    if (message.error) return this.fail(message.error);
    this.started = true;
    const held = this.held;
    this.held = [];
    held.forEach((m) => super.send(m));
  }

  private fail(error: unknown): void {
    this.held = [];
    const reason = error instanceof Error ? error : new Error(String((error as { message?: unknown })?.message ?? error));
    this.errorListeners.forEach((listener) => listener(reason));
  }
}

export const patientForks: PoolRunnerInitializer = {
  name: 'patient-forks',
  createPoolWorker: (options) => new PatientForksWorker(options),
};
