import { calendarShots } from './calendarShots';

calendarShots('dark');
