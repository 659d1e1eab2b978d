#!/usr/bin/env python3
"""Reference packer for the page compressor, kept apart from the C++ coder:
its dictionary maps whole byte strings to codes. record_compressor_test.cpp
holds the bytes it prints for 600 bytes of the generator below (the run that
crosses from 9-bit to 10-bit codes)."""


def encode(data):
    if not data:
        return b''
    out = []
    bits = held = 0
    width, limit, written = 9, 511, 0

    def put(code):
        nonlocal bits, held
        bits |= code << held
        held += width
        while held >= 8:
            out.append(bits & 255)
            bits >>= 8
            held -= 8

    def grow():
        nonlocal written, width, limit
        written += 1
        if written + 258 > limit:
            width += 1
            limit = limit * 2 + 1

    table = {}
    last = 0
    cur = data[0:1]
    pending = True
    for i in range(1, len(data)):
        s = cur + data[i:i + 1]
        if s in table:
            cur = s
            if i == len(data) - 1:
                put(table[s] + 258)
                grow()
                pending = False
            continue
        last += 1
        table[s] = last
        put(cur[0] if len(cur) == 1 else table[cur] + 258)
        grow()
        cur = data[i:i + 1]
    if pending:
        put(cur[0])
    while held > 0:
        out.append(bits & 255)
        bits >>= 8
        held = max(0, held - 8)
    return bytes(out)


def generator(n, seed=12345):
    x, r = seed, []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        r.append((x >> 16) % 40 + 48)
    return bytes(r)


if __name__ == '__main__':
    assert encode(b'abc').hex() == '61c48c01'
    assert len(encode(b'a')) == 2
    print(encode(generator(600)).hex())
