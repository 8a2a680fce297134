// The pieces of the assistant that other parts of the app provide: the tool set, memory extraction
// and the local model runtime. Each defaults to "not in this build", which the runner treats
// honestly: no tools means the assistant only talks, no extraction means nothing is remembered,
// no local runtime means a turn that must stay local fails with its code.
import type { AgentTool } from '../agent';
import type { ModelChannel } from '../channels';
import type { AgentPorts } from '../ports';

export type OnToolArgs = (callId: string, toolName: string, args: unknown) => void;

export interface AssistantParts {
  buildTools(ports: AgentPorts, onArgs: OnToolArgs): AgentTool<any, any>[];
  extractMemories?(opts: { channel: ModelChannel; messages: unknown[]; existing: string[]; ports: AgentPorts }): Promise<void>;
  /** Starts the installed local model; answers its base address, or null when it is not installed. */
  startLocalAi?(): Promise<string | null>;
  /** The base address of a local server an earlier start in this page brought up, or null. */
  localAiBaseUrl?(): string | null;
  /** The key every request to the local server must carry. */
  localAiKey?(): string | null;
  /** Whether the local model can answer (installed), for builds without the cloud. */
  localAiReady?(): boolean;
}

let parts: AssistantParts = { buildTools: () => [] };

export function provideAssistantParts(p: Partial<AssistantParts>): void {
  parts = { ...parts, ...p };
}

export const assistantParts = (): AssistantParts => parts;
