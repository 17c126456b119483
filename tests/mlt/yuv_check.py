"""The filter's render of a YUV clip in YUV against melt's render without it and the tool's.

Usage: yuv_check.py FORMAT WIDTH HEIGHT FRAMES PLAIN FILTERED TOOL TOOL_UNCHANGED [luma]
  FORMAT: yuv420p or yuv422p, the layout of PLAIN and FILTERED (raw planar frames: melt's
  render without and with the filter); TOOL, TOOL_UNCHANGED: raw bgr24 frames of the tool
  on PLAIN, with the default settings and with a threshold that marks nothing (its
  conversion of PLAIN alone).
Every sample the filter left is melt's own: a sample differs from PLAIN only in a pixel (a
chroma block) that the tool changed. The luma of each pixel the tool changed is the tool's
repaired colour in BT.709 studio range (within one level: the filter rounds in single
precision), and the chroma of each block of changed pixels is the mean of the tool's block.
With `luma`, the chroma is not checked: melt's avformat consumer converts a yuv420p picture
to the encoder's yuv420p through libswscale's full chroma interpolation, which filters the
chroma of every picture (with the filter or without) across the blocks.
Prints the counts; exits 1 on a failure.
"""
import sys


def luma(b, g, r):
    return 16 + 219 / 255 * (0.2126 * r + 0.7152 * g + 0.0722 * b)


def chroma(b, g, r):
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return 128 + 224 / 255 * (b - y) / 1.8556, 128 + 224 / 255 * (r - y) / 1.5748


def main():
    fmt, width, height, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    plain, filtered, tool, unchanged = (open(path, "rb").read() for path in sys.argv[5:9])
    block_h = 2 if fmt == "yuv420p" else 1
    cw, ch = width // 2, height // block_h
    luma_size, chroma_size = width * height, cw * ch
    frame_size, rgb_size = luma_size + 2 * chroma_size, width * height * 3
    check_chroma = sys.argv[9:] != ["luma"]
    failures = []
    changed_pixels = changed_samples = 0
    worst_luma = worst_chroma = 0.0
    for n in range(frames):
        p = plain[n * frame_size:(n + 1) * frame_size]
        f = filtered[n * frame_size:(n + 1) * frame_size]
        t = tool[n * rgb_size:(n + 1) * rgb_size]
        t0 = unchanged[n * rgb_size:(n + 1) * rgb_size]
        if len(f) != frame_size or len(t) != rgb_size:
            failures.append(f"frame {n}: missing")
            break
        changed = [t[3 * i:3 * i + 3] != t0[3 * i:3 * i + 3] for i in range(luma_size)]
        for i in range(luma_size):
            if f[i] != p[i]:
                changed_samples += 1
                if not changed[i]:
                    failures.append(f"frame {n}: luma of pixel {i} changed, the tool left it")
            if changed[i]:
                changed_pixels += 1
                b, g, r = t[3 * i:3 * i + 3]
                worst_luma = max(worst_luma, abs(f[i] - luma(b, g, r)))
        for c in range(chroma_size if check_chroma else 0):
            cy, cx = divmod(c, cw)
            block = [(y * width + x) for y in range(cy * block_h, cy * block_h + block_h) for x in (2 * cx, 2 * cx + 1)]
            moved = any(changed[i] for i in block)
            for plane in (0, 1):
                at = luma_size + plane * chroma_size + c
                if f[at] != p[at]:
                    changed_samples += 1
                    if not moved:
                        failures.append(f"frame {n}: chroma of block {c} changed, the tool left it")
            if all(changed[i] for i in block):
                means = [sum(t[3 * i + k] for i in block) / len(block) for k in range(3)]
                u, v = chroma(*means)
                worst_chroma = max(worst_chroma, abs(f[luma_size + c] - u), abs(f[luma_size + chroma_size + c] - v))
    print(f"{fmt}: {changed_pixels} pixels changed by the tool, {changed_samples} samples by the filter; "
          f"luma off by at most {worst_luma:.2f}, chroma by {worst_chroma:.2f}")
    if changed_samples == 0:
        failures.append("the filter changed nothing")
    if worst_luma > 1.0 or worst_chroma > 1.0:
        failures.append("a changed pixel is not the tool's colour")
    for line in failures[:10]:
        print("FAIL:", line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
