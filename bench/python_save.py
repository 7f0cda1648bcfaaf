#!/usr/bin/env python3
"""A plain save of every record's stored bytes, as a peer script does it: walk the
record chain, write each record's data to its own file. No hashing, no checks. The
yardstick for extract's speed.
    python3 bench/python_save.py CACHE OUTDIR
"""
import os
import struct
import sys

LAYOUTS = {  # version: (header size, id size, padding size, data size)
    20: (56, 24, 28, 32), 21: (48, 16, 20, 24),
    30: (56, 16, 20, 24), 31: (56, 16, 20, 24), 32: (56, 16, 20, 24),
}


def main(cache, outdir):
    with open(cache, 'rb') as f:
        buf = f.read()
    version, = struct.unpack_from('<I', buf, 4)
    head, ids, pads, datas = LAYOUTS[version]
    pos, = struct.unpack_from('<I', buf, 12 if version in (20, 21) else 16)
    if not 24 <= pos < len(buf):
        pos = 24
    stem = os.path.splitext(os.path.basename(cache))[0]
    n = 0
    while pos + head <= len(buf) and buf[pos:pos + 4] == b'CMMM':
        size, = struct.unpack_from('<I', buf, pos + 4)
        h, = struct.unpack_from('<Q', buf, pos + 8)
        id_size, = struct.unpack_from('<I', buf, pos + ids)
        pad, = struct.unpack_from('<I', buf, pos + pads)
        data_size, = struct.unpack_from('<I', buf, pos + datas)
        if data_size:
            start = pos + head + id_size + pad
            with open(os.path.join(outdir, '%s_%d_%016x.bin' % (stem, n, h)), 'xb') as out:
                out.write(buf[start:start + data_size])
        n += 1
        if size == 0:
            break
        pos += size
    print(n, 'records')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
