// Compares two screenshots pixel by pixel. Images of different heights are compared over the taller
// one, the missing rows counting as different, so a page that grew or shrank does not pass.
import { PNG } from 'pngjs';
import pixelmatch from 'pixelmatch';

function padTo(png, width, height) {
  if (png.width === width && png.height === height) return png.data;
  const out = Buffer.alloc(width * height * 4); // transparent black
  for (let y = 0; y < Math.min(png.height, height); y++) {
    png.data.copy(out, y * width * 4, y * png.width * 4, y * png.width * 4 + Math.min(png.width, width) * 4);
  }
  return out;
}

// Answers { ratio, diffPng } where ratio is the share of differing pixels (0..1).
export function diffScreenshots(aBytes, bBytes) {
  const a = PNG.sync.read(aBytes);
  const b = PNG.sync.read(bBytes);
  const width = Math.max(a.width, b.width);
  const height = Math.max(a.height, b.height);
  const diff = new PNG({ width, height });
  const changed = pixelmatch(padTo(a, width, height), padTo(b, width, height), diff.data, width, height, {
    threshold: 0.1,
  });
  return { ratio: changed / (width * height), diffPng: PNG.sync.write(diff) };
}
