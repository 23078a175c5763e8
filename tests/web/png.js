// PNG files read back as pixels: 8-bit RGB or RGBA (screenshots) and indexed
// ones of 1, 2, 4 or 8 bits (snapshots), non-interlaced, through Node's zlib.
'use strict';
const zlib = require('zlib');

function chunks(bytes) {
  const list = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    list.push({type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length)});
    at += 12 + length;
  }
  return list;
}

// {width, height, rgb: Uint8Array of width * height * 3}
function decode(bytes) {
  const list = chunks(bytes);
  const header = list[0].data;
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const depth = header[8], type = header[9];
  if (header[12] !== 0) throw new Error('interlaced PNG');
  const palette = list.find(c => c.type === 'PLTE');
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil(width * bitsPerPixel / 8), step = Math.max(1, bitsPerPixel / 8);
  const raw = zlib.inflateSync(Buffer.concat(list.filter(c => c.type === 'IDAT').map(c => c.data)));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= step ? rows[y * stride + x - step] : 0, b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= step && y > 0 ? rows[(y - 1) * stride + x - step] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const out = (y * width + x) * 3;
      if (type === 3) {
        const bit = x * depth, index = (rows[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        rgb.set(palette.data.subarray(3 * index, 3 * index + 3), out);
      } else if (type === 2 || type === 6) {
        rgb.set(rows.subarray(y * stride + x * channels, y * stride + x * channels + 3), out);
      } else {
        throw new Error('PNG colour type ' + type + ' not read here');
      }
    }
  return {width, height, rgb};
}

module.exports = {chunks, decode};
