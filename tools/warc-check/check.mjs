// Reads a WARC file with warcio to its end and checks every record's block digest (and a
// response's payload digest) against the bytes, then compares warcio's own CDXJ index of the file
// with the one written beside it. Usage: node check.mjs FILE.warc.gz FILE.cdxj
// Prints one line per problem and "N records, M digest mismatches, index equal|different";
// with ARV_WARC_DIFF set, both indexes first.
import { createReadStream, readFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { WARCParser, CDXIndexer } from "warcio";

const [warcPath, cdxjPath] = process.argv.slice(2);

function base32(bytes) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let out = "", buffer = 0, bits = 0;
  for (const b of bytes) {
    buffer = (buffer << 8) | b; bits += 8;
    while (bits >= 5) { out += alphabet[(buffer >>> (bits - 5)) & 31]; bits -= 5; }
  }
  if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
  while (out.length % 8) out += "=";
  return out;
}
const sha1 = (bytes) => "sha1:" + base32(createHash("sha1").update(bytes).digest());

let records = 0, mismatches = 0;
const parser = new WARCParser(createReadStream(warcPath), { parseHttp: false });
for await (const record of parser) {
  records++;
  const block = await record.readFully(false);
  const type = record.warcType;
  const blockDigest = record.warcHeader("WARC-Block-Digest");
  if (blockDigest !== sha1(block)) { mismatches++; console.log(`block digest of record ${records} (${type})`); }
  const uri = record.warcTargetURI || "";
  if (uri.includes("<") || uri.includes(">")) console.log(`angle brackets in ${uri}`);
  if (type === "response") {
    let at = -1;
    for (let i = 0; i + 3 < block.length; i++)
      if (block[i] === 13 && block[i + 1] === 10 && block[i + 2] === 13 && block[i + 3] === 10) { at = i + 4; break; }
    if (at < 0 || record.warcPayloadDigest !== sha1(block.subarray(at))) {
      mismatches++; console.log(`payload digest of record ${records} (${uri})`);
    }
  }
}

// warcio's own index of the file, beside ours, both sorted: a line is "KEY STAMP {fields}", its
// values compared as text (the command line writes them as strings).
const asLine = (key, stamp, fields) =>
  `${key} ${stamp} ${JSON.stringify(Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, String(v)])))}`;
const indexer = new CDXIndexer({ format: "cdxj" });
const theirs = [];
const name = warcPath.split("/").pop();
for await (const entry of indexer.iterIndex([{ reader: createReadStream(warcPath), filename: name }])) {
  const { urlkey, timestamp, ...fields } = typeof entry === "string" ? JSON.parse(entry) : entry;
  theirs.push(asLine(urlkey, timestamp, fields));
}
const ours = readFileSync(cdxjPath, "utf8").split("\n").filter((l) => l.length > 0).map((l) => {
  const [key, stamp, ...rest] = l.split(" ");
  return asLine(key, stamp, JSON.parse(rest.join(" ")));
});
theirs.sort(); ours.sort();
if (process.env.ARV_WARC_DIFF) { console.log(theirs.join("\n")); console.log("--"); console.log(ours.join("\n")); }
const equal = theirs.length === ours.length && theirs.every((l, i) => l === ours[i]);
if (!equal) { console.log("warcio's index:"); for (const l of theirs) console.log("  " + l);
  console.log("ours:"); for (const l of ours) console.log("  " + l); }
console.log(`${records} records, ${mismatches} digest mismatches, index ${equal ? "equal" : "different"}`);
process.exit(mismatches === 0 && equal ? 0 : 1);
