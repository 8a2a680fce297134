// The assistant's seven tools, made from the agent ports in their fixed order. With an argument
// callback, each call's arguments are reported before the call runs (the chat shows them as it goes).
import type { AgentTool } from '../agent/types';
import type { AgentPorts } from '../ports/types';
import { askTool } from './ask';
import { focusTool } from './focus';
import { setToolTelemetry } from './framework';
import { goalTool } from './goal';
import { itemTool } from './item';
import { memoryTool } from './memory';
import { reminderTool } from './reminder';
import { slotTool } from './slot';

export type ArgsCallback = (toolCallId: string, toolName: string, args: unknown) => void;

export const ARGS_CALLBACK_FAILED_LOG = '[tool] 实参回调出错(不影响这次调用)';

export function buildTools(ports: AgentPorts, onArgs?: ArgsCallback): AgentTool<any, any>[] {
  setToolTelemetry(ports.telemetry);
  const tools: AgentTool<any, any>[] = [
    itemTool(ports),
    slotTool(ports),
    reminderTool(ports),
    memoryTool(ports),
    goalTool(ports),
    askTool(ports),
    focusTool(ports),
  ];
  if (!onArgs) return tools;
  return tools.map((tool) => ({
    ...tool,
    execute(toolCallId: string, args: unknown, signal?: AbortSignal, onUpdate?: Parameters<typeof tool.execute>[3]) {
      try {
        onArgs(toolCallId, tool.name, args);
      } catch (err) {
        console.warn(ARGS_CALLBACK_FAILED_LOG, err);
      }
      return tool.execute(toolCallId, args, signal, onUpdate);
    },
  }));
}
