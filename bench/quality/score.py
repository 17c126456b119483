"""Scores of a filtered clip against its clean frames and bird labels.

A bird pixel is one that a bird changed by more than REPAIRED (colour distance, Euclidean in
RGB levels of 255); it is repaired when the output is within REPAIRED of the clean frame. A
bird counts as repaired (in a frame) when at least 95 % of its bird pixels are. A false change
is an output pixel that differs from the input at all while lying more than FAR pixels from
every pixel a bird touched."""
from dataclasses import dataclass, fields

import numpy as np

REPAIRED = 12.0
BIRD_SHARE = 0.95
FAR = 3


def distance(a, b):
    """Colour distance of (..., 3) uint8 arrays, float32."""
    d = a.astype(np.int16) - b.astype(np.int16)
    return np.sqrt(np.einsum("...c,...c->...", d, d, dtype=np.int32)).astype(np.float32)


def near_birds(labels, radius=FAR):
    """(n, h, w) bool: within radius pixels (Euclidean) of a pixel a bird touched."""
    touched = labels > 0
    n, h, w = touched.shape
    padded = np.zeros((n, h + 2 * radius, w + 2 * radius), bool)
    padded[:, radius:radius + h, radius:radius + w] = touched
    near = np.zeros_like(touched)
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            if dx * dx + dy * dy <= radius * radius:
                near |= padded[:, radius + dy:radius + dy + h, radius + dx:radius + dx + w]
    return near


@dataclass
class Tally:
    """Sums over a set of frames; the scores are ratios of them."""
    bird_pixels: int = 0
    repaired_pixels: int = 0
    slow_pixels: int = 0
    slow_repaired: int = 0
    birds: int = 0
    birds_repaired: int = 0
    far_pixels: int = 0
    false_changes: int = 0
    squared_error: float = 0.0
    samples: int = 0
    residual: float = 0.0

    def add(self, other):
        for f in fields(self):
            setattr(self, f.name, getattr(self, f.name) + getattr(other, f.name))

    def recall(self):
        return 100.0 * self.repaired_pixels / self.bird_pixels if self.bird_pixels else float("nan")

    def fast_recall(self):
        fast, fast_repaired = self.bird_pixels - self.slow_pixels, self.repaired_pixels - self.slow_repaired
        return 100.0 * fast_repaired / fast if fast else float("nan")

    def slow_recall(self):
        return 100.0 * self.slow_repaired / self.slow_pixels if self.slow_pixels else float("nan")

    def birds_share(self):
        return 100.0 * self.birds_repaired / self.birds if self.birds else float("nan")

    def false_share(self):
        return 100.0 * self.false_changes / self.far_pixels if self.far_pixels else 0.0

    def psnr(self):
        mse = self.squared_error / self.samples if self.samples else 0.0
        return float("inf") if mse == 0 else 10.0 * np.log10(255.0 * 255.0 / mse)

    def mean_residual(self):
        return self.residual / self.bird_pixels if self.bird_pixels else float("nan")


class Truth:
    """What a clip's scores need from its ground truth, worked out once for every method.
    noisy: the frames with birds, clean: without, (n, h, w, 3) uint8; labels (n, h, w) uint16;
    slow[label] is True for a slow bird."""

    def __init__(self, noisy, clean, labels, slow):
        self.noisy, self.clean = noisy, clean
        self.frames = noisy.shape[0]
        damaged = (labels > 0) & (distance(noisy, clean) > REPAIRED)
        self.where = np.flatnonzero(damaged)
        self.frame_of = (self.where // (damaged[0].size)).astype(np.int64)
        self.label_of = labels.reshape(-1)[self.where].astype(np.int64)
        self.slow_of = slow[self.label_of]
        self.clean_at = clean.reshape(-1, 3)[self.where]
        self.far = ~near_birds(labels)
        self.keys = self.frame_of * slow.size + self.label_of
        self.key_count = self.frames * slow.size

    def per_frame(self, output):
        """Per-frame sums (dict of arrays of length n) for one output clip."""
        n = self.frames
        left = distance(output.reshape(-1, 3)[self.where], self.clean_at)
        repaired = left <= REPAIRED
        count = lambda mask: np.bincount(self.frame_of[mask], minlength=n)
        per_bird = np.bincount(self.keys, minlength=self.key_count).reshape(n, -1)
        per_bird_ok = np.bincount(self.keys[repaired], minlength=self.key_count).reshape(n, -1)
        present = per_bird > 0
        changed = np.empty(n, np.int64)
        squared = np.empty(n, np.float64)
        for k in range(n):
            differs = output[k] != self.noisy[k]
            changed[k] = np.count_nonzero((differs[..., 0] | differs[..., 1] | differs[..., 2]) & self.far[k])
            err = (output[k].astype(np.int16) - self.clean[k].astype(np.int16)).ravel().astype(np.float64)
            squared[k] = float(np.dot(err, err))
        return dict(
            bird_pixels=np.bincount(self.frame_of, minlength=n),
            repaired_pixels=count(repaired),
            slow_pixels=count(self.slow_of),
            slow_repaired=count(repaired & self.slow_of),
            birds=present.sum(axis=1),
            birds_repaired=(present & (per_bird_ok >= BIRD_SHARE * per_bird)).sum(axis=1),
            far_pixels=self.far.reshape(n, -1).sum(axis=1),
            false_changes=changed,
            squared_error=squared,
            samples=np.full(n, output[0].size),
            residual=np.bincount(self.frame_of, weights=left, minlength=n))

    def score(self, output, frames):
        """A Tally over the given frame numbers."""
        sums = self.per_frame(output)
        picked = np.asarray(list(frames), np.int64)
        return Tally(**{key: value[picked].sum().item() for key, value in sums.items()})

    def score_clip(self, output):
        """(interior, ends): the frames between the ends, and the first and last frames."""
        sums = self.per_frame(output)
        ends = np.zeros(self.frames, bool)
        ends[[0, -1]] = True
        pick = lambda m: Tally(**{key: value[m].sum().item() for key, value in sums.items()})
        return pick(~ends), pick(ends)
