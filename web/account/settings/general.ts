// Texts of the general page that follow the state they describe.

/** The tool-details switch says what it does and where it stands now, never a default it may not have. */
export function devVerboseDesc(on: boolean): string {
  return on
    ? '现在开着:每次工具调用都把「形参:实参」摊开,没被接受的那几次也写明原因。'
    : '现在关着:工具调用只显示结果,参数要点开那张卡片才看得到。打开后每次都摊开,没被接受的那几次也写明原因。';
}
