#!/usr/bin/env python3
"""Walks an AVI file's RIFF chunks and prints what the export tests check, one 'key value' per line.

strh.N  type handler scale rate samplesize      (stream N's header)
strn.N  text                                     (stream N's name)
strf.N  vids width height planes bitcount compression | auds tag channels rate avgbytes blockalign bits
movi    id:count ...                             (chunk ids in the movi list, empty chunks counted apart)
idx1    id:count ... keys:K                      (index entries, K with the key-frame flag)
riff    count                                    (RIFF lists: AVI then AVIX)
"""
import struct
import sys


def chunks(data, start, end):
    pos = start
    while pos + 8 <= end:
        cid, size = struct.unpack_from('<4sI', data, pos)
        body = pos + 8
        if body + size > end:
            raise SystemExit('chunk %r at %d runs past its parent' % (cid, pos))
        yield cid.decode('latin-1'), body, size
        pos = body + size + (size & 1)


def main(path):
    data = open(path, 'rb').read()
    out = []
    riffs = 0
    stream = -1
    movi = {}
    idx = {}
    keys = 0
    for cid, body, size in chunks(data, 0, len(data)):
        if cid != 'RIFF':
            raise SystemExit('top-level chunk %r' % cid)
        riffs += 1
        form = data[body:body + 4].decode('latin-1')
        if riffs == 1 and form != 'AVI ':
            raise SystemExit('form %r' % form)

        def walk(start, end):
            nonlocal stream, keys
            for c, b, s in chunks(data, start, end):
                if c == 'LIST':
                    kind = data[b:b + 4].decode('latin-1')
                    if kind == 'movi':
                        for mc, mb, ms in chunks(data, b + 4, b + s):
                            if mc == 'LIST':  # rec lists are not written
                                continue
                            key = mc + ('(empty)' if ms == 0 else '')
                            movi[key] = movi.get(key, 0) + 1
                    else:
                        walk(b + 4, b + s)
                elif c == 'strh':
                    stream += 1
                    fcc, handler = data[b:b + 4], data[b + 4:b + 8]
                    scale, rate = struct.unpack_from('<II', data, b + 20)
                    samplesize = struct.unpack_from('<I', data, b + 44)[0]
                    out.append('strh.%d %s %s %d %d %d' % (stream, fcc.decode('latin-1'),
                                                           handler.hex(), scale, rate, samplesize))
                elif c == 'strn':
                    out.append('strn.%d %s' % (stream, data[b:b + s].split(b'\0')[0].decode('latin-1')))
                elif c == 'strf':
                    if s >= 40 and s != 18 and s != 16:
                        w, h, planes, bits, comp = struct.unpack_from('<iiHHI', data, b + 4)
                        out.append('strf.%d vids %d %d %d %d %08x' % (stream, w, h, planes, bits, comp))
                    else:
                        tag, ch, rate, avg, align, bits = struct.unpack_from('<HHIIHH', data, b)
                        out.append('strf.%d auds %d %d %d %d %d %d' % (stream, tag, ch, rate, avg, align, bits))
                elif c == 'idx1':
                    for i in range(0, s - s % 16, 16):
                        ic, flags, off, ln = struct.unpack_from('<4sIII', data, b + i)
                        ic = ic.decode('latin-1')
                        idx[ic] = idx.get(ic, 0) + 1
                        if flags & 0x10:
                            keys += 1
        walk(body + 4, body + size)
    out.append('movi ' + ' '.join('%s:%d' % kv for kv in sorted(movi.items())))
    out.append('idx1 ' + ' '.join('%s:%d' % kv for kv in sorted(idx.items())) + ' keys:%d' % keys)
    out.append('riff %d' % riffs)
    print('\n'.join(out))


if __name__ == '__main__':
    main(sys.argv[1])
