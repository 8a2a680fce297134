export { morningBrief, BRIEF_MAX_LINES, type MorningBrief } from './morningBrief';
export { eveningReview, type EveningReview } from './eveningReview';
export * from './weather';
