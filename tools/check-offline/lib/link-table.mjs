// Reads a copy's link table (the .b3 file the crawl writes beside the copy): which address was stored
// under which local name. The check needs it to open the stored file of a sampled live page.
import { readFileSync } from 'node:fs';

const Signature = Buffer.concat([Buffer.from([0x1a]), Buffer.from('QTV418RD7WELNPK5062', 'latin1')]);

class Reader {
  constructor(bytes) { this.bytes = bytes; this.at = 0; }
  need(n) { if (this.at + n > this.bytes.length) throw new Error('link table cut short'); }
  u8() { this.need(1); return this.bytes[this.at++]; }
  i16() { this.need(2); const v = this.bytes.readInt16LE(this.at); this.at += 2; return v; }
  text() {
    const n = this.i16();
    if (n < 0) throw new Error('negative text length in the link table');
    this.need(n);
    const v = this.bytes.toString('latin1', this.at, this.at + n);
    this.at += n;
    return v;
  }
  skip(n) { this.need(n); this.at += n; }
}

// Answers { records, aliases }: the records in file order ({ address, localName, redirectedTo,
// status, binary, title, level }; status 1 is "fetched") and the redirection aliases ({ redirected,
// requested }). Texts are kept as the bytes the crawl wrote (latin1 round trip).
export function readLinkTable(path) {
  const r = new Reader(readFileSync(path));
  r.need(Signature.length);
  if (!r.bytes.subarray(0, Signature.length).equals(Signature)) throw new Error(`${path}: not a link table`);
  r.at = Signature.length;
  const count = r.i16();
  const records = [];
  for (let i = 0; i < count; i++) {
    const address = r.text();
    const localName = r.text();
    const redirectedTo = r.text();
    const status = r.u8();
    const binary = r.u8();
    const title = r.text();
    const level = r.u8();
    r.i16(); // entry index
    r.skip(10); // reserved
    r.skip(8); // first seen
    records.push({ address, localName, redirectedTo, status, binary, title, level });
  }
  const names = r.i16();
  for (let i = 0; i < names; i++) { r.text(); r.i16(); }
  const aliases = [];
  const aliasCount = r.i16();
  for (let i = 0; i < aliasCount; i++) aliases.push({ redirected: r.text(), requested: r.text() });
  return { records, aliases };
}
