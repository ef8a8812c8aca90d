#!/usr/bin/python3
"""The raster corpus end to end: every file of the corpus's png, bmp, jpeg,
ico and gif folders goes through `qbgfx render IN OUT.png`, and what a user
gets is compared with Pillow's decoding of the same file.

  raster_corpus.py QBGFX CORPUS_DIR

Rules, from each folder's README and manifest:
- a file the manifest expects to decode must render, with the picture's size;
- a file expected to fail must be refused (exit status 1, a message);
- optional and lenient files may be refused cleanly; when they render, and
  for every GIF whose notes do not call it broken, the pixels are compared.
Pixels are compared composited over black and over white (so that the
colour under full transparency does not count), channel by channel:
- lossless formats: at most 2 levels (rounding of 16-bit samples and of
  5- and 6-bit channels differs between decoders);
- JPEG: at most 4 levels (both use libjpeg-turbo; upsampling may differ).
ICO files are compared on the entry Pillow picks (the largest), rendered
with --entry; GIF files on their first frame; BMP files with the BMP
suite's own renderings (the manifest's references), which Pillow departs
from on RLE4 and alpha bit fields.

Exit 0 when every file agrees, 1 when one does not, 77 (skipped) when the
corpus or Pillow is absent.
"""
import csv
import os
import subprocess
import sys
import tempfile

SKIP = 77
# Files whose right pixels no decoder here gives: they render only through
# their embedded ICC profile, which neither side applies.
NO_PIXEL_ORACLE = {"bmp/q/rgb24prof2.bmp"}
TOLERANCE = {"jpeg": 4}
DEFAULT_TOLERANCE = 2


def rows(corpus, folder):
    with open(os.path.join(corpus, folder, "manifest.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            path = row["path"]
            path = os.path.join(corpus, folder, path) if folder == "gif" else os.path.join(corpus, path)
            if folder == "gif":
                row["expected"] = "broken" if "BROKEN" in row.get("notes", "") else "compare"
            yield path, row


def pillow_rgba(Image, path, folder, row):
    """The picture Pillow gives, as 8-bit RGBA, or None when it refuses it."""
    try:
        im = Image.open(path)
        im.load()
    except Exception:
        return None
    transparent_grey = None
    if im.mode == "L" and "transparency" in im.info and int(row.get("bit_depth", "8")) < 8:
        # Pillow compares a sub-8-bit tRNS grey with the expanded levels;
        # the PNG format means the stored sample.
        depth = int(row["bit_depth"])
        transparent_grey = im.info["transparency"] * 255 // ((1 << depth) - 1)
    if im.mode in ("I", "I;16", "I;16B", "I;16L"):
        im = im.point(lambda v: v / 256).convert("L")
    rgba = im.convert("RGBA")
    if transparent_grey is not None:
        alpha = im.convert("L").point(lambda v: 0 if v == transparent_grey else 255)
        rgba.putalpha(alpha)
    if folder == "gif":
        # Pillow widens the canvas for frames outside the logical screen.
        w, h = int(row["width"]), int(row["height"])
        if rgba.size != (w, h) and rgba.size[0] >= w and rgba.size[1] >= h:
            rgba = rgba.crop((0, 0, w, h))
    return rgba


def references(Image, corpus, row):
    """The BMP suite's own renderings of a file (PNG ones), as RGBA."""
    out = []
    for ref in row.get("reference", "-").split(","):
        if ref.endswith(".png"):
            out.append(Image.open(os.path.join(corpus, ref)).convert("RGBA"))
    return out


def composite(pixels, background):
    out = []
    for r, g, b, a in pixels:
        out.append(tuple((c * a + background * (255 - a) + 127) // 255 for c in (r, g, b)))
    return out


def difference(a, b):
    if a.size != b.size:
        return None
    worst = 0
    pa, pb = list(a.getdata()), list(b.getdata())
    for background in (0, 255):
        for p, q in zip(composite(pa, background), composite(pb, background)):
            d = max(abs(x - y) for x, y in zip(p, q))
            worst = max(worst, d)
    return worst


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    qbgfx, corpus = sys.argv[1], sys.argv[2]
    try:
        from PIL import Image
    except ImportError:
        print("skipped: Pillow (python3-pil) is not installed for", sys.executable)
        return SKIP
    missing = [f for f in ("png", "bmp", "jpeg", "ico", "gif") if not os.path.isfile(os.path.join(corpus, f, "manifest.tsv"))]
    if missing:
        print("skipped: no corpus folders %s under %s" % (", ".join(missing), corpus))
        return SKIP
    failures, notes, counts, compared = [], [], {}, [0]
    with tempfile.TemporaryDirectory() as work:
        for folder in ("png", "bmp", "jpeg", "ico", "gif"):
            for path, row in rows(corpus, folder):
                expected = row["expected"]
                name = os.path.relpath(path, corpus)
                reference = pillow_rgba(Image, path, folder, row)
                # The BMP suite's renderings are the oracle for BMP: Pillow
                # reads RLE4 and alpha bit fields differently.
                candidates = references(Image, corpus, row) if folder == "bmp" else []
                if not candidates and reference is not None:
                    candidates = [reference]
                out = os.path.join(work, "out.png")
                if os.path.exists(out):
                    os.remove(out)
                args = [qbgfx, "render", path, out]
                if folder == "ico" and reference is not None:
                    args += ["--entry", "%dx%d" % reference.size]
                run = subprocess.run(args, capture_output=True, text=True, timeout=120)
                rendered = run.returncode == 0 and os.path.exists(out)
                key = (folder, "rendered" if rendered else "refused")
                counts[key] = counts.get(key, 0) + 1
                if run.returncode not in (0, 1) or (not rendered and not run.stderr.strip()):
                    failures.append("%s: exit status %d, message %r" % (name, run.returncode, run.stderr.strip()))
                    continue
                if expected.startswith("must_fail") and expected != "must_fail_or_lenient" and rendered:
                    failures.append("%s: must fail, but rendered" % name)
                    continue
                if expected in ("decodes", "decodes_with_warning") and not rendered:
                    failures.append("%s: must decode, refused: %s" % (name, run.stderr.strip()))
                    continue
                if not rendered and reference is not None and not expected.startswith("must_fail"):
                    notes.append("%s (%s): refused, Pillow decodes it: %s" % (name, expected, run.stderr.strip()))
                if name in NO_PIXEL_ORACLE:
                    continue
                if not rendered or not candidates or expected.startswith("must_fail") or expected == "broken":
                    continue
                ours = Image.open(out).convert("RGBA")
                found = [d for d in (difference(ours, c) for c in candidates) if d is not None]
                limit = TOLERANCE.get(folder, DEFAULT_TOLERANCE)
                if not found:
                    failures.append("%s: %dx%d, the reference %dx%d" % (name, *ours.size, *candidates[0].size))
                elif min(found) > limit:
                    failures.append("%s: differs from the reference by %d levels (at most %d)" % (name, min(found), limit))
                else:
                    compared[0] += 1
    for (folder, what), n in sorted(counts.items()):
        print("%-5s %-8s %d" % (folder, what, n))
    print("pixels compared for %d files" % compared[0])
    for n in notes:
        print("note", n)
    for f in failures:
        print("FAIL", f)
    print("%d passed, %d failed" % (sum(counts.values()) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
