#!/usr/bin/env bash
# Whole-process speed of metafile playback: `qbgfx render` against
# LibreOffice's headless conversion (`soffice --headless --convert-to png`),
# both run on the same files in the same run:
#   corpus  the largest EMF, EMF+ and WMF files of ../shared/corpus/metafile
#           (per kind the two largest by bytes and the two with most records);
#   svg     a generated gradient scene of SCENE_PATHS (default 2,000) paths recorded by
#           `qbgfx convert scene.svg scene.emf` (the kind of recording it got,
#           from `qbgfx info`, is printed);
#   scale   generated EMF and WMF files of 1,000, 10,000 and 100,000 records
#           (pens, brushes, polygons, ellipses, rectangles, lines, text, and
#           clip rectangles inside save/restore pairs), to show that the cost
#           grows linearly.
# LibreOffice draws every picture on an A4 page of 794 x 1123 pixels, so
# qbgfx renders at that size too, the picture fitted and centred (it draws at
# least as many picture pixels). LibreOffice converts LO_COPIES (default 4)
# copies of each file in one process; its start-up, found from processes
# that convert one and LO_COPIES copies of a tiny EMF of one drawing record,
# is printed and taken off, and the rest shared among the copies. qbgfx runs
# one whole process per file (its own start-up, on the tiny EMF, is printed
# too). Each process runs REPEAT times (default 3); the median wall time is
# kept, with the peak resident set size of the runs.
#   bash bench/metafile_peers.sh [SET...]        (default: corpus scale svg)
#   RENDERERS=qbgfx bash bench/metafile_peers.sh scale      (qbgfx only)
#   REPEAT=1 KEEP=/tmp/mf bash bench/metafile_peers.sh      (keep the inputs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
QBGFX=${QBGFX:-$root/build/release/qbgfx}
CORPUS=${QB_CORPUS_DIR:-$root/../shared/corpus}/metafile
GEN_SVG=$root/../shared/tools/peers/gen_svg.py
REPEAT=${REPEAT:-3}
SCENE_PATHS=${SCENE_PATHS:-2000}
LO_COPIES=${LO_COPIES:-4}
PAGE_W=794 PAGE_H=1123
if [ -n "${KEEP:-}" ]; then WORK=$KEEP; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
read -r -a RENDERERS <<< "${RENDERERS:-qbgfx libreoffice}"

die() { echo "metafile_peers: $*" >&2; exit 1; }
[ -x "$QBGFX" ] || die "no $QBGFX: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF && cmake --build build/release --target qbgfx"
[ -f "$CORPUS/manifest.tsv" ] || die "corpus folder $CORPUS (its manifest.tsv) is missing"
uses_lo() { [[ " ${RENDERERS[*]} " == *" libreoffice "* ]]; }
if uses_lo; then
  command -v soffice >/dev/null || die "LibreOffice (soffice) is not installed (libreoffice-draw-nogui)"
fi
# A profile of our own: no clash with another LibreOffice on the machine.
LO=(soffice "-env:UserInstallation=file://$WORK/lo-profile" --headless --norestore)

# time_run OUT CMD...: runs CMD once under /usr/bin/time; prints "SECONDS KIB"
# and fails when CMD fails or leaves no picture at OUT.
time_run() {
  local out=$1; shift
  rm -f "$out"
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" </dev/null >/dev/null 2>&1 && [ -s "$out" ] || return 1
  tail -n 1 "$WORK/time"
}

# measure RENDERER FILE: REPEAT runs; prints "MEDIAN_SECONDS PEAK_KIB".
measure() {
  local r=$1 in=$2 times=() peak=0 out seconds kb
  for ((i = 0; i < REPEAT; i++)); do
    case $r in
      qbgfx)
        out=$WORK/out/qbgfx.png
        read -r seconds kb < <(time_run "$out" "$QBGFX" render "$in" "$out" --width $PAGE_W --height $PAGE_H \
                                 --keep-aspect --center --background white) || die "qbgfx failed on $in"
        ;;
      libreoffice)
        # LO_COPIES copies of the file in one process, so that the start-up
        # is paid once; every copy must come out.
        rm -rf "$WORK/lo-in" "$WORK/lo-out"
        mkdir -p "$WORK/lo-in" "$WORK/lo-out"
        local copies=()
        for ((c = 1; c <= LO_COPIES; c++)); do
          ln -s "$(realpath "$in")" "$WORK/lo-in/copy$c.${in##*.}"
          copies+=("$WORK/lo-in/copy$c.${in##*.}")
        done
        out=$WORK/lo-out/copy$LO_COPIES.png
        read -r seconds kb < <(time_run "$out" "${LO[@]}" --convert-to png --outdir "$WORK/lo-out" "${copies[@]}") \
          || die "LibreOffice failed on $in"
        [ "$(find "$WORK/lo-out" -name 'copy*.png' -size +0 | wc -l)" -eq "$LO_COPIES" ] \
          || die "LibreOffice left out copies of $in"
        ;;
    esac
    times+=("$seconds")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((REPEAT + 1) / 2))p") $peak"
}

# The corpus files: "PATH KIND RECORDS BYTES" lines.
corpus_list() {
  python3 - "$CORPUS" <<'PY'
import csv, pathlib, sys
root = pathlib.Path(sys.argv[1])
rows = list(csv.DictReader(open(root / "manifest.tsv"), delimiter="\t"))
group = lambda k: "EMF+" if k.startswith("EMF+") else "WMF" if k.startswith("WMF") else "EMF"
chosen = []
for g in ("EMF", "EMF+", "WMF"):
    ok = [r for r in rows if group(r["kind"]) == g and r["expected"].startswith("decodes")]
    for key in ("bytes", "records_walked"):
        for r in sorted(ok, key=lambda r: -int(r[key]))[:2]:
            if r not in chosen:
                chosen.append(r)
for r in chosen:
    if not (root / r["path"]).is_file():
        sys.exit("corpus file %s is missing" % r["path"])
    print(r["path"], group(r["kind"]), r["records_walked"], r["bytes"])
PY
}

# write_tiny OUT: an EMF of a header, one rectangle and the end record.
write_tiny() {
  python3 - "$1" <<'PY'
import struct, sys
def rec(t, body): return struct.pack("<II", t, 8 + len(body)) + body
rect = rec(43, struct.pack("<4i", 10, 10, 90, 90))  # EMR_RECTANGLE
eof = rec(14, struct.pack("<3I", 0, 16, 20))
size = 108 + len(rect) + len(eof)
head = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 108, 0, 0, 99, 99, 0, 0, 2646, 2646,
                   0x464D4520, 0x10000, size, 3, 1, 0, 0, 0, 0, 1024, 768, 270, 203)
open(sys.argv[1], "wb").write(head + b"\0" * (108 - len(head)) + rect + eof)
PY
}

# write_synthetic OUT KIND RECORDS: a drawing of RECORDS records (KIND emf
# or wmf) in 1000 x 1000 logical units: many small objects, created,
# selected, used and deleted, with clip rectangles inside save/restore.
write_synthetic() {
  python3 - "$@" <<'PY'
import random, struct, sys
out, kind, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(11)
recs = []
if kind == "emf":
    def rec(t, body): recs.append(struct.pack("<II", t, 8 + len(body)) + body)
    pts = lambda n: [(rng.randint(0, 1000), rng.randint(0, 1000)) for _ in range(n)]
    def shape(k):
        x, y = rng.randint(0, 960), rng.randint(0, 960)
        if k == 0:
            p = [(x + rng.randint(0, 40), y + rng.randint(0, 40)) for _ in range(6)]
            rec(86, struct.pack("<4iI", 0, 0, 0, 0, len(p)) + b"".join(struct.pack("<hh", *q) for q in p))  # POLYGON16
        elif k == 1: rec(42, struct.pack("<4i", x, y, x + rng.randint(4, 40), y + rng.randint(4, 40)))  # ELLIPSE
        elif k == 2: rec(43, struct.pack("<4i", x, y, x + rng.randint(4, 40), y + rng.randint(4, 40)))  # RECTANGLE
        elif k == 3:
            rec(27, struct.pack("<ii", x, y))  # MOVETOEX
            rec(54, struct.pack("<ii", x + rng.randint(-40, 40), y + rng.randint(-40, 40)))  # LINETO
        else:
            text = "Record %d" % len(recs)
            chars = text.encode("utf-16-le") + (b"\0\0" if len(text) % 2 else b"")
            body = struct.pack("<4iIff", 0, 0, 0, 0, 1, 1, 1)  # bounds, graphics mode, scales
            dx = struct.pack("<%di" % len(text), *([7] * len(text)))
            body += struct.pack("<iiIII4iI", x, y, len(text), 76, 0, 0, 0, 0, 0, 76 + len(chars))  # EMRTEXT
            rec(84, body + chars + dx)  # EXTTEXTOUTW: string at 76, then the advances
    face = "Liberation Sans".encode("utf-16-le").ljust(64, b"\0")
    logfont = struct.pack("<5i8B", -12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + face
    rec(82, struct.pack("<I", 1) + logfont + b"\0" * (332 - 92))  # EXTCREATEFONTINDIRECTW, slot 1
    rec(37, struct.pack("<I", 1))  # SELECTOBJECT
    rec(18, struct.pack("<I", 1))  # SETBKMODE transparent
    it = 0
    while len(recs) < total - 1:
        it += 1
        k = it % 40
        if k == 0:
            rec(33, b"")  # SAVEDC
            x, y = rng.randint(0, 700), rng.randint(0, 700)
            rec(30, struct.pack("<4i", x, y, x + 300, y + 300))  # INTERSECTCLIPRECT
        elif k == 20:
            rec(34, struct.pack("<i", -1))  # RESTOREDC
        elif k % 4 == 1:
            rec(39, struct.pack("<I3I", 2, 0, rng.randint(0, 0xFFFFFF), 0))  # CREATEBRUSHINDIRECT slot 2
            rec(38, struct.pack("<II2iI", 3, 0, rng.randint(0, 3), 0, rng.randint(0, 0xFFFFFF)))  # CREATEPEN slot 3
            rec(37, struct.pack("<I", 2)); rec(37, struct.pack("<I", 3))
        elif k % 4 == 2:
            shape(rng.randint(0, 4))
        elif k % 4 == 3:
            rec(37, struct.pack("<I", 0x80000000)); rec(37, struct.pack("<I", 0x80000007))  # stock brush, pen
            rec(40, struct.pack("<I", 2)); rec(40, struct.pack("<I", 3))  # DELETEOBJECT
        else:
            shape(rng.randint(0, 3))
    recs = recs[: total - 2]
    rec(14, struct.pack("<3I", 0, 16, 20))  # EOF
    body = b"".join(recs)
    size = 108 + len(body)
    # 1000 device pixels are 185 mm: LibreOffice places 700 pixels at 96 dpi.
    head = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 108, 0, 0, 999, 999, 0, 0, 18500, 18500,
                       0x464D4520, 0x10000, size, len(recs) + 1, 4, 0, 0, 0, 0, 1000, 1000, 185, 185)
    data = head + b"\0" * (108 - len(head)) + body
else:
    def rec(fn, words=b""): recs.append(struct.pack("<IH", 3 + len(words) // 2, fn) + words)
    w = lambda *v: struct.pack("<%dh" % len(v), *v)
    rec(0x020B, w(0, 0)); rec(0x020C, w(1000, 1000))  # SETWINDOWORG, SETWINDOWEXT
    rec(0x0102, w(1))  # SETBKMODE transparent
    font = w(-12, 0, 0, 0, 400) + bytes(8) + b"Liberation Sans".ljust(32, b"\0")
    rec(0x02FB, font); rec(0x012D, w(0))  # CREATEFONTINDIRECT (object 0), SELECTOBJECT
    it = 0
    while len(recs) < total - 1:
        it += 1
        k = it % 40
        x, y = rng.randint(0, 960), rng.randint(0, 960)
        if k == 0:
            rec(0x001E)  # SAVEDC
            cx, cy = rng.randint(0, 700), rng.randint(0, 700)
            rec(0x0416, w(cy + 300, cx + 300, cy, cx))  # INTERSECTCLIPRECT (bottom, right, top, left)
        elif k == 20:
            rec(0x0127, w(-1))  # RESTOREDC
        elif k % 4 == 1:
            c = rng.randint(0, 0xFFFFFF)
            rec(0x02FC, struct.pack("<HIh", 0, c, 0))  # CREATEBRUSHINDIRECT (object 1)
            rec(0x02FA, struct.pack("<HhhI", 0, 1, 0, c ^ 0xFFFFFF))  # CREATEPENINDIRECT (object 2)
            rec(0x012D, w(1)); rec(0x012D, w(2))
        elif k % 4 == 3:
            rec(0x01F0, w(1)); rec(0x01F0, w(2))  # DELETEOBJECT
        else:
            s = rng.randint(0, 4)
            if s == 0:
                p = [v for _ in range(6) for v in (x + rng.randint(0, 40), y + rng.randint(0, 40))]
                rec(0x0324, w(6, *p))  # POLYGON
            elif s == 1: rec(0x0418, w(y + 30, x + 30, y, x))  # ELLIPSE
            elif s == 2: rec(0x041B, w(y + 20, x + 35, y, x))  # RECTANGLE
            elif s == 3: rec(0x0214, w(y, x)); rec(0x0213, w(y + 30, x + 30))  # MOVETO, LINETO
            else:
                t = b"Record %d" % len(recs)
                rec(0x0521, w(len(t)) + t.ljust(len(t) + len(t) % 2, b"\0") + w(y, x))  # TEXTOUT
    recs = recs[: total - 2]
    rec(0x0000)  # EOF
    body = b"".join(recs)
    biggest = max(len(r) for r in recs) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 3, biggest, 0)
    place = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 137, 0)  # 700 pixels at 96 dpi
    check = 0
    for i in range(0, 20, 2): check ^= struct.unpack("<H", place[i:i + 2])[0]
    data = place[:20] + struct.pack("<H", check) + header + body
open(out, "wb").write(data)
PY
}

# report NAME KIND RECORDS BYTES FILE: one table row.
report() {
  local name=$1 kind=$2 records=$3 bytes=$4 in=$5 q=(- -) l=(- -)
  for r in "${RENDERERS[@]}"; do
    if [ "$r" = qbgfx ]; then read -r -a q < <(measure qbgfx "$in"); else read -r -a l < <(measure libreoffice "$in"); fi
  done
  awk -v n="$name" -v k="$kind" -v rc="$records" -v b="$bytes" -v qs="${q[0]}" -v qk="${q[1]}" \
      -v ls="${l[0]}" -v lk="${l[1]}" -v st="$STARTUP" -v cp="$LO_COPIES" 'BEGIN {
    lo = (ls == "-") ? "-" : (ls - st) / cp
    qm = (qk == "-") ? "-" : sprintf("%.0f", qk / 1024); lm = (lk == "-") ? "-" : sprintf("%.0f", lk / 1024)
    ratio = (lo == "-" || qs == "-" || qs <= 0) ? "-" : sprintf("%.1f", lo / qs)
    printf "%-44s %-5s %7s %8s  %6s %5s  %7s %5s  %6s\n", n, k, rc, b, qs, qm,
           (lo == "-") ? "-" : sprintf("%.2f", lo), lm, ratio }'
}

header() {
  printf '%-44s %-5s %7s %8s  %6s %5s  %7s %5s  %6s\n' "$1" kind records bytes "qb s" "qb MB" "LO s" "LO MB" "LO/qb"
}

mkdir -p "$WORK/out"
# LibreOffice's start-up: a process that converts one tiny EMF takes S + t,
# one that converts LO_COPIES of them S + LO_COPIES * t (t: a page's own
# cost); S is taken off, and the rest shared among the copies, for every
# file below.
STARTUP=0
write_tiny "$WORK/tiny.emf"
if uses_lo; then
  "${LO[@]}" --convert-to png --outdir "$WORK/out" "$WORK/tiny.emf" </dev/null >/dev/null 2>&1 \
    || die "LibreOffice cannot convert a tiny EMF"  # first run: makes the profile
  page=$(python3 -c 'import struct,sys; h=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", h[16:24]))' \
         "$WORK/out/tiny.png")
  [ "$page" = "${PAGE_W}x${PAGE_H}" ] || echo "note: LibreOffice wrote a $page page, qbgfx draws ${PAGE_W}x${PAGE_H}"
  read -r many startup_kb < <(measure libreoffice "$WORK/tiny.emf")
  read -r one _ < <(LO_COPIES=1 measure libreoffice "$WORK/tiny.emf")
  STARTUP=$(awk -v one="$one" -v many="$many" -v n="$LO_COPIES" \
            'BEGIN { t = (n > 1) ? (many - one) / (n - 1) : 0; if (t < 0) t = 0; printf "%.2f", one - t }')
  echo "LibreOffice start-up: $STARTUP s (one tiny EMF: $one s, $LO_COPIES of them: $many s; $((startup_kb / 1024)) MB peak)"
fi
read -r qb_tiny _ < <(measure qbgfx "$WORK/tiny.emf")
echo "qbgfx on the tiny EMF (its own start-up and page): $qb_tiny s"
echo "median of $REPEAT runs; qbgfx at ${PAGE_W}x${PAGE_H} fitted, whole process; LibreOffice per file with its"
echo "start-up taken off ($LO_COPIES copies per process); LO/qb > 1: qbgfx is faster"

sets=("$@"); [ ${#sets[@]} -gt 0 ] || sets=(corpus scale svg)
for set in "${sets[@]}"; do
  case $set in
    corpus)
      echo "== corpus: largest files"
      header file
      corpus_list > "$WORK/corpus.list" || die "cannot choose the corpus files"
      while read -r path kind records bytes; do
        report "$path" "$kind" "$records" "$bytes" "$CORPUS/$path"
      done < "$WORK/corpus.list"
      ;;
    svg)
      echo "== svg: $SCENE_PATHS-path scene recorded by qbgfx convert"
      [ -f "$GEN_SVG" ] || die "generator $GEN_SVG is missing"
      python3 "$GEN_SVG" --paths "$SCENE_PATHS" --size 1024x768 -o "$WORK/scene.svg"
      [ -s "$WORK/scene.svg" ] || die "scene was not generated"
      "$QBGFX" convert "$WORK/scene.svg" "$WORK/scene.emf" >/dev/null || die "qbgfx convert failed"
      "$QBGFX" info --json "$WORK/scene.emf" > "$WORK/scene.json" || die "qbgfx info failed on the recording"
      read -r kind records what < <(python3 - "$WORK/scene.json" "$WORK/scene.emf" <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
keys = [k for k in info if "plus" in k.lower()]
# info without an EMF+ field: look for the EMF+ comment ("EMF+" after EMR_COMMENT)
plus = bool(info[keys[0]]) if keys else b"EMF+" in open(sys.argv[2], "rb").read()
types = info.get("recordTypes") or {}
bitmap = any("DIB" in t or "BLT" in t for t in types)
b = info.get("bounds") or {}
if b and (b.get("right", 0) < b.get("left", 0) or b.get("bottom", 0) < b.get("top", 0)):
    what = "an EMF with nothing drawn (empty bounds)"
elif plus:
    what = "a dual EMF+ recording"
elif bitmap:
    what = "a GDI-only EMF holding the scene as a bitmap"
else:
    what = "a GDI-only vector EMF"
print("EMF+" if plus else "EMF", info.get("records", "-"), what)
PY
)
      echo "qbgfx info: $records records, $what"
      [[ $what != *"nothing drawn"* ]] || die "qbgfx convert recorded nothing of the scene"
      header file
      report "scene.emf ($SCENE_PATHS paths)" "$kind" "$records" "$(wc -c < "$WORK/scene.emf")" "$WORK/scene.emf"
      ;;
    scale)
      echo "== scale: generated metafiles"
      header file
      for kind in emf wmf; do
        for n in 1000 10000 100000; do
          write_synthetic "$WORK/synthetic-$n.$kind" $kind $n
          report "synthetic-$n.$kind" "${kind^^}" $n "$(wc -c < "$WORK/synthetic-$n.$kind")" "$WORK/synthetic-$n.$kind"
        done
      done
      ;;
    *) die "unknown set $set (corpus, svg or scale)" ;;
  esac
done
