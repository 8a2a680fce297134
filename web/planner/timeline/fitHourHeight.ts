// How tall an hour is when a range should fill its scrolling box.

/** The hour height for a box `clientHeight` pixels tall, or null to keep the current one. */
export function fitHourHeight(clientHeight: number, minHourH: number, hours: number, reserve: number): number | null {
  const available = clientHeight - reserve;
  if (!(hours > 0) || !(available > 0)) return null;
  return Math.max(minHourH, available / hours);
}
