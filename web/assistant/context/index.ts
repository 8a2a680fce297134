// The turn context: what the assistant is told about the user's situation before every turn.
export * from './assemble';
export * from './localPrompt';
export * from './promptBudget';
