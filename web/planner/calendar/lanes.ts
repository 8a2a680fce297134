// Side-by-side lanes for overlapping timeline items: a chain of overlapping items is one cluster,
// and every item of a cluster is as wide as the cluster's widest moment allows.

export interface LaneInput {
  start: number;
  end: number;
}

export type Laned<T> = T & { lane: number; lanes: number };

export function layoutLanes<T extends LaneInput>(items: readonly T[]): Laned<T>[] {
  const sorted = items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => a.item.start - b.item.start || a.item.end - b.item.end || a.i - b.i)
    .map((x) => x.item);
  const out: Laned<T>[] = [];
  let cluster: Laned<T>[] = [];
  let laneEnds: number[] = [];
  let clusterEnd = -Infinity;
  const close = () => {
    const lanes = cluster.reduce((m, x) => Math.max(m, x.lane), -1) + 1;
    for (const x of cluster) x.lanes = lanes;
    cluster = [];
    laneEnds = [];
  };
  for (const item of sorted) {
    if (cluster.length > 0 && item.start >= clusterEnd) close();
    let lane = laneEnds.findIndex((end) => end <= item.start);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = item.end;
    clusterEnd = cluster.length === 0 ? item.end : Math.max(clusterEnd, item.end);
    const laid = { ...item, lane, lanes: 1 };
    cluster.push(laid);
    out.push(laid);
  }
  if (cluster.length > 0) close();
  return out;
}

/** Where a laid-out item is drawn across its column. */
export function laneStyle(item: { lane: number; lanes: number }): string {
  return `left: calc(${(item.lane / item.lanes) * 100}%); width: calc(${100 / item.lanes}% - 2px);`;
}
