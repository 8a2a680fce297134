// The telemetry port: assistant failures as AI error reports, plus a local failure-log entry.
// Codes keep only letters (and digits for fields), so no user text ever reaches a report's code.
import { reportAiError } from '../../shell/telemetry/telemetry';
import { recordToolFailure } from './failureLog';
import type { FailureInfo, TelemetryPort } from './types';

const lettersOnly = (s: string) => s.replace(/[^A-Za-z]/g, '');

/** "TOOL_" + the part of the place before its first ":" in letters only, upper-cased. */
export function toolCode(place: string): string {
  const head = lettersOnly(String(place).split(':')[0] ?? '').toUpperCase();
  return 'TOOL_' + (head || 'UNKNOWN');
}

export function failureReportText(place: string, error: Pick<FailureInfo, 'name'>): string {
  return `TOOL_FAILURE ${toolCode(place)} ${error.name || 'Error'}`;
}

export function schemaRejectText(tool: string, field: string): string {
  const name = lettersOnly(String(tool)).toUpperCase() || 'UNKNOWN';
  const f = String(field).replace(/[^A-Za-z0-9]/g, '').slice(0, 40) || 'other';
  return `SCHEMA_REJECT TOOL_${name} FIELD_${f}`;
}

export function badTimeZoneText(zone: string): string {
  const z = String(zone ?? '').replace(/[^A-Za-z0-9]/g, '_').slice(0, 48) || 'empty';
  return `BAD_TIMEZONE TZ_${z}`;
}

export interface TelemetrySinks {
  reportAiError(text: string, channel: string): void;
  recordToolFailure: typeof recordToolFailure;
}

const defaultSinks: TelemetrySinks = { reportAiError, recordToolFailure };

/** The ports' telemetry. A failing sink never throws into a tool. */
export function portsTelemetry(sinks: TelemetrySinks = defaultSinks): TelemetryPort {
  const quietly = (fn: () => void) => {
    try {
      fn();
    } catch (err) {
      console.warn('[telemetry] 报告没发出去', err);
    }
  };
  return {
    toolFailure(place, error) {
      quietly(() => sinks.reportAiError(failureReportText(place, error), 'tool'));
      quietly(() => sinks.recordToolFailure({ tool: place, name: error.name, message: error.message, stack: error.stack }));
    },
    schemaReject(tool, field, text) {
      quietly(() => sinks.reportAiError(schemaRejectText(tool, field), 'schema'));
      quietly(() => sinks.recordToolFailure({ tool: 'schema:' + tool, name: 'SCHEMA_REJECT', message: text }));
    },
    badTimeZone(zone, place) {
      quietly(() => sinks.reportAiError(badTimeZoneText(zone), 'env:' + place));
    },
  };
}
