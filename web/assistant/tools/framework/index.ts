// What the assistant's tools share: results and receipts, parameter schemas, time checks, labels,
// failure helpers and the grounding of arguments in the user's own words.
export * from './results';
export * from './schema';
export * from './zone';
export * from './timeChecks';
export * from './failures';
export * from './labels';
export * from './describe';
export * from './grounding';
export * from './provenance';
export * from './observed';
