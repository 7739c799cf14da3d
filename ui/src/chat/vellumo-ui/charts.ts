// Geometry of the generated-UI charts, apart from their drawing so that the
// numbers can be checked without a DOM.

export function linePath(points: readonly number[], width: number, height: number, padding: number): string {
  if (!points.length) return "";
  const min = Math.min(...points);
  const range = Math.max(...points) - min || 1;
  const n = points.length;
  return points
    .map((value, i) => {
      const x = n === 1 ? width / 2 : padding + (i / (n - 1)) * (width - 2 * padding);
      const y = height - padding - ((value - min) / range) * (height - 2 * padding);
      return `${i === 0 ? "M" : "L"}${x.toFixed(2)} ${y.toFixed(2)}`;
    })
    .join(" ");
}

export interface Bar {
  label: string;
  value: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export function barGeometry(data: ReadonlyArray<{ label: string; value: number }>): Bar[] {
  const tallest = Math.max(1, ...data.map((d) => d.value));
  const slot = 308 / Math.max(data.length, 1);
  const width = Math.max(slot * 0.62, 2);
  return data.map((d, i) => {
    const height = (d.value / tallest) * 84;
    return { label: d.label, value: d.value, x: 6 + i * slot + (slot - width) / 2, y: 90 - height, width, height };
  });
}

export function seriesSummary(points: readonly number[]): string {
  const min = points.length ? Math.min(...points) : 0;
  const max = points.length ? Math.max(...points) : 0;
  return `${points.length} points from ${min} to ${max}.`;
}
