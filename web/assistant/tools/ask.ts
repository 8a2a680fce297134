// The `ask` tool: the model puts a question with two to four options; the chat shows them as buttons
// and the call waits for the user's pick.
import type { AgentTool } from '../agent/types';
import type { AgentPorts } from '../ports/types';
import { objectSchema, toolOk, toolProtocolError } from './framework';

export interface AskOption {
  label: string;
  description?: string;
}

export interface AskArgs {
  question: string;
  options: AskOption[];
  multi?: boolean;
}

export const ASK_TOOL_DESCRIPTION =
  '用户得在几个清楚的做法里选一个时用它:按钮比打字快(例如「这条待办已过期,延到明天 / 设个提醒 / 直接完成」)。用在需要他拍板的分岔和偏好上;你自己能判断的别问(小事不要反复确认),也别拿它来写日程、待办或记忆(item、reminder、memory 自带确认)。给 2 到 4 个选项,label 简短(不超过 12 个字),需要时用 description 说清选了会怎样;少于 2 个或多于 4 个都会被拒 —— 先合并。';

export const ASK_PARAMETERS = objectSchema(
  {
    question: { type: 'string', description: '要问的问题,一句直接的话' },
    options: {
      type: 'array',
      minItems: 2,
      maxItems: 4,
      description: '候选做法,2 到 4 个;label 简短(不超过 12 个字);少于 2 个会被拒(只有一个合理选项就直接做);多于 4 个整次被拒,不会替你截到 4 个(先合并)',
      items: objectSchema(
        {
          label: { type: 'string', description: '选项文字,简短' },
          description: { type: 'string', description: '选了它会怎样' },
        },
        { optional: ['description'] },
      ),
    },
    multi: { type: 'boolean', description: '允许多选;默认单选' },
  },
  { optional: ['multi'], description: '让用户在几个清楚的做法里拍板;界面会显示成可点的按钮。' },
);

export function askTool(ports: AgentPorts): AgentTool<AskArgs> {
  return {
    name: 'ask',
    label: '请用户选择',
    description: ASK_TOOL_DESCRIPTION,
    parameters: ASK_PARAMETERS,
    executionMode: 'sequential',
    async execute(_id, args, signal) {
      const question = typeof args.question === 'string' ? args.question.trim() : '';
      if (!question) return toolProtocolError('缺少要问的问题');
      // The card shows each option's description under its label, so it travels with it.
      const options = (Array.isArray(args.options) ? args.options : [])
        .map((o): AskOption => {
          const label = o && typeof o.label === 'string' ? o.label.trim() : '';
          const description = o && typeof o.description === 'string' ? o.description.trim() : '';
          return description ? { label, description } : { label };
        })
        .filter((o) => o.label !== '')
        .slice(0, 4);
      if (options.length < 2) return toolProtocolError('至少给 2 个选项,否则不用问');
      const answer = await ports.ask.request(question, options, args.multi === true, signal);
      if (!answer.answered) {
        return toolOk('用户没有选,继续听他说', { display: { kind: 'ask', action: 'query', title: question, note: '未选择', declined: true } });
      }
      const other = typeof (answer as { other?: unknown }).other === 'string' ? ((answer as { other?: string }).other ?? '').trim() : '';
      const said = [...answer.picked, ...(other ? [other] : [])].join('、');
      return toolOk('用户选择了:' + said, { display: { kind: 'ask', action: 'query', title: question, note: said } });
    },
  };
}
