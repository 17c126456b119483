"""The birds a method left (less than 95 % of their bird pixels repaired): one CSV row each,
and crops of the largest (input, output and clean side by side, enlarged) to look at."""
import csv
import os

import numpy as np

import frames as io
from score import BIRD_SHARE, REPAIRED, distance

CROPS = 12
ZOOM = 4


def missed_birds(truth, output):
    """Rows (frame, label, pixels, repaired share, x0, y0, x1, y1) of the birds left."""
    n, h, w = truth.far.shape
    left = distance(output.reshape(-1, 3)[truth.where], truth.clean_at) <= REPAIRED
    keys, inverse = np.unique(truth.keys, return_inverse=True)
    pixels = np.bincount(inverse)
    repaired = np.bincount(inverse, weights=left)
    within = truth.where % (h * w)
    ys, xs = within // w, within % w
    x0 = np.full(keys.size, w); y0 = np.full(keys.size, h)
    x1 = np.zeros(keys.size, np.int64); y1 = np.zeros(keys.size, np.int64)
    np.minimum.at(x0, inverse, xs); np.minimum.at(y0, inverse, ys)
    np.maximum.at(x1, inverse, xs); np.maximum.at(y1, inverse, ys)
    labels_per_frame = truth.key_count // n
    rows = []
    for k in np.flatnonzero(repaired < BIRD_SHARE * pixels):
        rows.append((int(keys[k] // labels_per_frame), int(keys[k] % labels_per_frame), int(pixels[k]),
                     repaired[k] / pixels[k], int(x0[k]), int(y0[k]), int(x1[k]) + 1, int(y1[k]) + 1))
    return rows


def write(folder, truth, output, slow):
    """folder/misses.csv and folder/crop-NN.png for one clip and method."""
    os.makedirs(folder, exist_ok=True)
    rows = missed_birds(truth, output)
    with open(os.path.join(folder, "misses.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["frame", "label", "slow", "bird_pixels", "repaired_share", "x0", "y0", "x1", "y1"])
        for frame, label, pixels, share, x0, y0, x1, y1 in rows:
            out.writerow([frame, label, int(slow[label]), pixels, "%.3f" % share, x0, y0, x1, y1])
    n, h, w = truth.far.shape
    inner = [r for r in rows if 0 < r[0] < n - 1]
    for i, (frame, label, pixels, share, x0, y0, x1, y1) in enumerate(sorted(inner, key=lambda r: -r[2])[:CROPS]):
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        side = max(24, x1 - x0 + 12, y1 - y0 + 12)
        ax, ay = min(max(0, cx - side // 2), max(0, w - side)), min(max(0, cy - side // 2), max(0, h - side))
        tiles = [img[frame, ay:ay + side, ax:ax + side] for img in (truth.noisy, output, truth.clean)]
        strip = np.concatenate([t.repeat(ZOOM, 0).repeat(ZOOM, 1) for t in tiles], axis=1)
        io.write_sequence(os.path.join(folder, "crop-%02d-frame%d-bird%d.png" % (i, frame, label)), strip[None])
    return len(rows)
