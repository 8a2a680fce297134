import { describe, expect, it } from 'vitest';
import { ERROR_LABEL_WORDS, errorLabel, scrubStack, scrubText, tzLabel } from './scrub';

describe('errorLabel', () => {
  it.each([
    ['TypeError: 无法读取 something of undefined HTTP_500 then TOOL_ITEM', 'TypeError HTTP_500 TOOL_ITEM'],
    ['连接失败 something went wrong', 'unlabeled'],
    ['', 'unlabeled'],
    ['Error Error TypeError RangeError URIError', 'Error TypeError RangeError'],
    ['[cloud] RATE_LIMITED/turn_calls: 太快了', 'RATE_LIMITED turn_calls'],
    ['GATEWAY_UNAVAILABLE: 网络不可达', 'GATEWAY_UNAVAILABLE'],
    ['bad zone TZ_Asia_Shanghai', 'TZ_Asia_Shanghai'],
    [`TZ_${'a'.repeat(52)} TZ_${'a'.repeat(53)}`, `TZ_${'a'.repeat(52)}`],
    ['HTTP_42 HTTP_4040 HTTP_404', 'HTTP_404'],
    [`FIELD_title FIELD_9x FIELD_a_b FIELD_${'a'.repeat(42)}`, 'FIELD_title'],
    // words are whole runs: an allowed word glued to other letters is another word
    ['MyTypeError xError 5Error', 'unlabeled'],
    ['typeerror ERROR error', 'unlabeled'],
  ])('%j → %j', (message, label) => {
    expect(errorLabel(message)).toBe(label);
  });

  it('allows exactly the 45 listed words', () => {
    expect(new Set(ERROR_LABEL_WORDS).size).toBe(45);
    for (const w of ERROR_LABEL_WORDS) expect(errorLabel(`x ${w} y`)).toBe(w);
  });
});

describe('tzLabel', () => {
  it.each([
    ['Asia/Shanghai', 'TZ_Asia_Shanghai'],
    ['', 'TZ_empty'],
    ['America/Argentina/Buenos_Aires', 'TZ_America_Argentina_Buenos_Aires'],
    ['Etc/GMT+8', 'TZ_Etc_GMT_8'],
    ['亚洲/上海', 'TZ______'],
    ['x'.repeat(60), `TZ_${'x'.repeat(48)}`],
  ])('%j → %j', (zone, label) => {
    expect(tzLabel(zone)).toBe(label);
    expect(errorLabel(label)).toBe(label); // always passes as a crash label
  });
});

describe('scrubText', () => {
  it.each([
    // removed spans leave their blanks; only runs of three or more collapse
    ['failed 「明天开会」 and "secret text" here', 'failed  and  here'],
    ["a 'x' b `y` c “z” d ‘w’ e 『v』 f", 'a  b  c  d  e  f'],
    ['添加日程失败: bad input', ': bad input'],
    ['tab\there', 'tabhere'],
    ['a\n\n\nb', 'a b'],
    ['a  b', 'a  b'],
    ['open "quote never closed', 'open "quote never closed'],
  ])('%j → %j', (text, out) => {
    expect(scrubText(text)).toBe(out);
  });

  it('cuts to the limit', () => {
    expect(scrubText('x'.repeat(600))).toHaveLength(500);
    expect(scrubText('abcdef', 3)).toBe('abc');
  });
});

describe('scrubStack', () => {
  it('keeps frame lines of both shapes and drops the rest', () => {
    const stack = [
      'TypeError: 读取 "标题" 失败',
      '    at addDraft (app://localhost/assets/index.js:10:5)',
      'some note line',
      'addDraft@app://localhost/assets/index.js:10:5',
      '@app://localhost/assets/index.js:3',
      'at run (app://localhost/a.js:1:1)',
    ].join('\n');
    expect(scrubStack(stack)).toBe(
      [
        ' at addDraft (app://localhost/assets/index.js:10:5)',
        'addDraft@app://localhost/assets/index.js:10:5',
        '@app://localhost/assets/index.js:3',
        'at run (app://localhost/a.js:1:1)',
      ].join('\n'),
    );
  });

  it('is bounded to 2000 characters', () => {
    const stack = Array.from({ length: 200 }, (_, i) => `    at f${i} (app://localhost/a.js:${i}:1)`).join('\n');
    expect(scrubStack(stack)).toHaveLength(2000);
  });
});
