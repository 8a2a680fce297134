export * from './model';
export * from './goalRules';
export * from './habitRules';
export * from './weekKey';
export * from './recordLabel';
export * from './useGoals';
