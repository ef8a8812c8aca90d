#!/usr/bin/python3
"""Decodes pictures with Pillow for the picture-format corpus tests.

Reads lines "IN<TAB>OUT<TAB>WIDTH<TAB>HEIGHT" from standard input. For each, the
picture IN is decoded (its first frame; for an icon, the entry of WIDTH x
HEIGHT) and OUT receives "W H\n" followed by W*H straight R, G, B, A bytes, or
the single line "FAIL <reason>" when Pillow cannot decode it. 16-bit samples
are reduced to their high byte, as the library keeps them.
"""
import resource
import sys
import warnings

from PIL import Image, IcoImagePlugin  # noqa: F401  (the plugin registers ICO)

# Damaged files may claim huge sizes: refuse what the library refuses too
# (its pixel-memory bound is 256 MiB) instead of running out of memory.
Image.MAX_IMAGE_PIXELS = 64 * 1024 * 1024
warnings.simplefilter("error", Image.DecompressionBombWarning)
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def decode(path, width, height):
    im = Image.open(path)
    if im.format == "ICO" and width > 0 and height > 0:
        im.size = (width, height)
    im.load()
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        im = im.point(lambda v: v * (1 / 256)).convert("L")
    return im.convert("RGBA")


def main():
    for line in sys.stdin:
        src, dst, w, h = line.rstrip("\n").split("\t")
        try:
            im = decode(src, int(w), int(h))
            data = b"%d %d\n" % im.size + im.tobytes()
        except Exception as e:  # any failure is a result the test compares
            data = ("FAIL %s\n" % type(e).__name__).encode()
        with open(dst, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
