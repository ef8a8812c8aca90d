#!/usr/bin/python3
"""SVG pictures recorded as EMF+ and played back: a handful of SVGs of the
SVG corpus (fills, strokes and dashes, gradients on fills and strokes, a
pattern, clip paths, a nonzero clip path, an image, text, translucency) go through `qbgfx convert IN.svg OUT.emf`; the
file must be a dual EMF+ picture framed at the document's size at 96 dpi.
It is then played back by `qbgfx render` (our interpreter), or with
`--peer libreoffice` by LibreOffice headless (from the EMF+ records), or with
`--peer libreoffice-gdi` by LibreOffice from the GDI fallback records alone,
and compared with `qbgfx render` of the SVG itself.

  svg_emf_roundtrip.py QBGFX CORPUS_DIR NOTES SCRATCH [--peer libreoffice|libreoffice-gdi]

Comparison: both pictures drawn at twice the SVG's size, laid over white,
box-downscaled to 100 pixels along the longer side, and the share of pixels whose largest channel
difference exceeds 26 counted. A file passes at up to 2 % (our player) or
4 % (LibreOffice, whose anti-aliasing and curve flattening differ), or up to
the share NOTES (a Markdown table: file, player, largest share, reason)
allows it.

LibreOffice's plain `--convert-to png` draws the picture in the middle of
an A4 page at its size (the EMF frame). The page is exported at twice 96 dpi
in one run for all files (LibreOffice starts once), and each picture is cut
out of the middle of its page by its frame (at the best match within a page
pixel of the middle: LibreOffice rounds the place to its own grid).

Exit 0 when every file passes, 1 when one does not, 77 (skipped) when the
corpus, Pillow or (with --peer) `soffice` is absent.
"""
import json
import os
import shutil
import struct
import subprocess
import sys

SKIP = 77
SVGS = [
    "shapes/rect/rounded-rect.svg",
    "painting/fill-rule/evenodd.svg",
    "painting/stroke-dasharray/on-a-circle.svg",
    "painting/stroke-linejoin/round.svg",
    "painting/stroke/linear-gradient.svg",
    "masking/clipPath/opacity-has-no-effect.svg",
    "painting/fill-opacity/half-opacity.svg",
    "paint-servers/linearGradient/default-attributes.svg",
    "paint-servers/radialGradient/spreadMethod=reflect.svg",
    "paint-servers/pattern/simple-case.svg",
    "masking/clipPath/clip-path-with-transform.svg",
    "masking/clipPath/clipPathUnits=objectBoundingBox.svg",
    "structure/image/embedded-png.svg",
    "text/text/simple-case.svg",
]
LIMIT = {"qbgfx": 0.02, "libreoffice": 0.04, "libreoffice-gdi": 0.04}
SCALE = 4  # everything drawn at twice 96 dpi before the downscale


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def read_notes(path):
    """{(file, player): (share, reason)} from the Markdown table."""
    notes = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 4 or not cells[0].startswith("`"):
                continue
            share = float(cells[2].rstrip("%")) / 100
            notes[(cells[0].strip("`"), cells[1])] = (share, cells[3])
    return notes


def flat(Image, im):
    im = im.convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, im).convert("RGB")


def differing(Image, a, b):
    """Share of pixels more than 26 apart after a box downscale to 100 px."""
    w, h = a.size
    k = 100 / max(w, h)
    size = (max(1, round(w * k)), max(1, round(h * k)))
    from PIL import ImageChops
    d = ImageChops.difference(a.resize(size, Image.BOX), b.resize(size, Image.BOX))
    r, g, b = d.split()
    worst = ImageChops.lighter(ImageChops.lighter(r, g), b)
    bad = worst.point(lambda v: 255 if v > 26 else 0).histogram()[255]
    return bad / (size[0] * size[1])


def frame_size(emf):
    """The EMF frame's width and height in 0.01 mm (inclusive bounds)."""
    with open(emf, "rb") as f:
        head = f.read(40)
    l, t, r, b = struct.unpack_from("<4i", head, 24)
    return r - l + 1, b - t + 1


def libreoffice(soffice, scratch, emfs, gdi_only):
    """Each EMF drawn by LibreOffice: {emf: PNG path}, in one run; with
    `gdi_only` from the GDI records alone (LibreOffice's EMF_PLUS_DISABLE)."""
    out = os.path.join(scratch, "libreoffice-gdi" if gdi_only else "libreoffice")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    size = {"PixelWidth": {"type": "long", "value": str(794 * SCALE)},
            "PixelHeight": {"type": "long", "value": str(1123 * SCALE)}}
    profile = "file://" + os.path.abspath(os.path.join(scratch, "lo-profile"))
    args = [soffice, "--headless", "--norestore", "-env:UserInstallation=" + profile,
            "--convert-to", "png:draw_png_Export:" + json.dumps(size), "--outdir", out] + emfs
    env = dict(os.environ)
    if gdi_only:
        env["EMF_PLUS_DISABLE"] = "1"
    try:
        run(args, timeout=600, stdin=subprocess.DEVNULL, env=env)
    except subprocess.TimeoutExpired:
        pass
    return {e: os.path.join(out, os.path.splitext(os.path.basename(e))[0] + ".png") for e in emfs}


def cut_page(Image, page_png, frame, ref):
    """The picture in the middle of LibreOffice's A4 page, at the size of
    `ref`: of the placements within a page pixel of the middle, the one
    that matches `ref` best (LibreOffice rounds the place to its own grid)."""
    page = flat(Image, Image.open(page_png))
    k = page.size[0] / 21000  # page pixels per 0.01 mm (A4 is 210 x 297 mm)
    w, h = ref.size
    cx, cy = round((21000 - frame[0]) / 2 * k), round((29700 - frame[1]) / 2 * k)
    cuts = []
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            cut = page.crop((cx + dx, cy + dy, cx + dx + w, cy + dy + h))
            cuts.append((differing(Image, cut, ref), dy != 0 or dx != 0, cut))
    cuts.sort(key=lambda c: c[:2])
    return cuts[0][2]


def main():
    args = sys.argv[1:]
    peer = None
    if "--peer" in args:
        i = args.index("--peer")
        peer = args[i + 1]
        del args[i:i + 2]
    qbgfx, corpus, notes_path, scratch = args
    svg_dir = os.path.join(corpus, "svg", "resvg", "tests")
    if not os.path.isdir(svg_dir):
        print("skipped: the SVG corpus is not at " + svg_dir)
        return SKIP
    try:
        from PIL import Image
    except ImportError:
        print("skipped: Pillow is not installed for " + sys.executable)
        return SKIP
    soffice = None
    if peer not in (None, "libreoffice", "libreoffice-gdi"):
        print("usage: the peer is libreoffice or libreoffice-gdi")
        return 2
    if peer:
        soffice = shutil.which("soffice")
        if not soffice:
            print("skipped: no soffice on PATH (LibreOffice is not installed)")
            return SKIP
    notes = read_notes(notes_path)
    os.makedirs(scratch, exist_ok=True)
    failures = []
    recorded = {}
    for rel in SVGS:
        svg = os.path.join(svg_dir, rel)
        name = rel[:-4].replace("/", "__")
        emf = os.path.join(scratch, name + ".emf")
        ref_png = os.path.join(scratch, name + ".svg.png")
        r = run([qbgfx, "convert", svg, emf])
        if r.returncode != 0:
            failures.append((rel, f"convert failed: {r.stderr.strip()}"))
            continue
        r = run([qbgfx, "render", svg, ref_png, "-b", "white", "--scale", str(SCALE)])
        if r.returncode != 0:
            failures.append((rel, f"render of the SVG failed: {r.stderr.strip()}"))
            continue
        info = json.loads(run([qbgfx, "info", "--json", emf]).stdout or "{}")
        ref = Image.open(ref_png).convert("RGB")
        natural = (ref.size[0] / SCALE, ref.size[1] / SCALE)
        # Dual EMF+, framed at the SVG's natural size (0.01 mm at 96 dpi).
        if info.get("emfPlus") != "dual":
            failures.append((rel, f"recorded as emfPlus {info.get('emfPlus')!r}, not dual"))
        frame = frame_size(emf)
        want = tuple(round(v * 2540 / 96) for v in natural)
        if any(abs(f - w) > 2 for f, w in zip(frame, want)):
            failures.append((rel, f"frame {frame} (0.01 mm), the SVG's size gives {want}"))
        recorded[rel] = (emf, ref, frame)

    def check(rel, player, picture, ref):
        share = differing(Image, picture, ref)
        allowed, reason = notes.get((rel, player), (LIMIT[player], ""))
        verdict = "ok" if share <= allowed else "FAIL"
        print(f"{verdict:4} {player:11} {share * 100:5.1f} % (limit {allowed * 100:.1f} %) {rel}"
              + (f"  [{reason}]" if reason else ""))
        if share > allowed:
            failures.append((rel, f"{player} differs in {share * 100:.1f} % of the pixels"))

    if soffice:
        pages = libreoffice(soffice, scratch, [emf for emf, _, _ in recorded.values()], peer == "libreoffice-gdi")
        for rel, (emf, ref, frame) in recorded.items():
            if not os.path.exists(pages[emf]):
                failures.append((rel, "LibreOffice wrote no picture"))
                continue
            picture = cut_page(Image, pages[emf], frame, ref)
            picture.save(pages[emf][:-4] + ".cut.png")
            check(rel, peer, picture, ref)
    else:
        for rel, (emf, ref, frame) in recorded.items():
            played_png = emf + ".png"
            w, h = ref.size
            r = run([qbgfx, "render", emf, played_png, "-b", "white", "--width", str(w), "--height", str(h)])
            if r.returncode != 0:
                failures.append((rel, f"render of the EMF failed: {r.stderr.strip()}"))
                continue
            check(rel, "qbgfx", Image.open(played_png).convert("RGB"), ref)
    for rel, why in failures:
        print(f"FAIL {rel}: {why}")
    failed = len({rel for rel, _ in failures})
    print(f"{len(SVGS) - failed} passed, {failed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
