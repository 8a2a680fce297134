import { calendarShots } from './calendarShots';

calendarShots('light');
