#!/usr/bin/env python3
"""Writes samples/bounce.gif: a small looping animation made here (a ball
bouncing over a striped floor, with a transparent frame border), so the demo
has an animated GIF of the project's own."""
import struct, sys

W, H, FRAMES = 64, 48, 8
PALETTE = [(255, 255, 255), (30, 60, 140), (230, 80, 40), (250, 200, 60),
           (40, 160, 90), (0, 0, 0), (200, 200, 220), (120, 120, 120)]


def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    size, nxt = min_code_size + 1, end + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w])
        if nxt < 4096:
            table[wk] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, nxt = min_code_size + 1, end + 1
        w = (k,)
    if w:
        emit(table[w])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\0")


def frame_pixels(t):
    cx = 8 + t * (W - 16) / (FRAMES - 1)
    cy = 10 + (H - 26) * abs((t / (FRAMES - 1)) * 2 - 1)
    px = []
    for y in range(H):
        for x in range(W):
            if x == 0 or y == 0 or x == W - 1 or y == H - 1:
                px.append(7)                       # transparent border
            elif (x - cx) ** 2 + (y - cy) ** 2 <= 36:
                px.append(2 if (x + y) % 5 else 3)
            elif y > H - 10:
                px.append(4 if (x // 4) % 2 else 1)
            else:
                px.append(0 if y < H // 2 else 6)
    return px


def main(path):
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", W, H, 0x80 | 0x70 | 2, 0, 0)
    for r, g, b in PALETTE:
        gif += bytes([r, g, b])
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0"
    for t in range(FRAMES):
        gif += b"\x21\xF9\x04" + bytes([0x09]) + struct.pack("<H", 12) + bytes([7, 0])
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        gif += bytes([3]) + blocks(lzw(frame_pixels(t), 3))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/bounce.gif")
