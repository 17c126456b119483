"""Birds: soft, motion-blurred shapes (a body and two swept wings) of 2 to 20 pixels,
dark and light. Most cross the frame within one frame; some linger 2 or 3 frames,
moving less than their own size, so that they overlap themselves (slow birds)."""
import math
from dataclasses import dataclass

import numpy as np

SUPERSAMPLE = 4


@dataclass
class Bird:
    ident: int        # 1, 2, ...: the label the bird's pixels carry in the ground truth
    slow: bool        # lingers 2 or 3 frames
    dark: bool
    size: float       # wingspan in pixels
    colour: tuple     # RGB 0..255
    opacity: float
    # one entry per frame the bird is in: (frame, x, y, heading, sweep, blur)
    track: list


def plan_flock(rng, frames, width, height, per_frame=(10, 30), slow_share=0.12):
    """Birds for a clip: per_frame new birds each frame (a uniform count), slow_share of them
    slow. Returns the list of Birds."""
    birds = []
    for frame in range(frames):
        for _ in range(int(rng.integers(*per_frame))):
            slow = rng.random() < slow_share and frame + 1 < frames
            size = 2.0 + 18.0 * rng.random() ** 1.6
            dark = rng.random() < 0.6
            if dark:
                base = rng.uniform(10, 75)
                colour = (base + rng.uniform(0, 12), base + rng.uniform(0, 8), base)
            else:
                base = rng.uniform(185, 245)
                colour = (base, base - rng.uniform(0, 6), base - rng.uniform(0, 12))
            heading = rng.uniform(0, 2 * math.pi)
            x = rng.uniform(-2, width + 2)
            y = rng.uniform(-2, height + 2)
            track = []
            if slow:
                life = min(int(rng.integers(2, 4)), frames - frame)
                step = size * rng.uniform(0.15, 0.55)
                for k in range(life):
                    track.append((frame + k, x + k * step * math.cos(heading),
                                  y + k * step * math.sin(heading), heading,
                                  rng.uniform(-0.5, 0.9), 0.3 * step))
            else:
                track.append((frame, x, y, heading, rng.uniform(-0.5, 0.9), 6.0 * rng.random() ** 2))
            birds.append(Bird(len(birds) + 1, slow, dark, size, colour, rng.uniform(0.8, 1.0), track))
    return birds


def _segment_inside(u, v, u0, v0, u1, v1, radius):
    """Points (u, v) within radius of the segment (u0, v0)-(u1, v1)."""
    du, dv = u1 - u0, v1 - v0
    t = np.clip(((u - u0) * du + (v - v0) * dv) / (du * du + dv * dv + 1e-9), 0.0, 1.0)
    pu, pv = u - (u0 + t * du), v - (v0 + t * dv)
    return pu * pu + pv * pv <= radius * radius


def _shape_inside(u, v, size, sweep):
    """The bird in its own frame: u along the heading, v across, centred on the body."""
    half = 0.5 * size
    body = (u / max(0.28 * size, 0.6)) ** 2 + (v / max(0.09 * size, 0.45)) ** 2 <= 1.0
    wing = max(0.07 * size, 0.4)
    tip_u = -sweep * 0.35 * size
    left = _segment_inside(u, v, 0.05 * size, 0.0, tip_u, half, wing)
    right = _segment_inside(u, v, 0.05 * size, 0.0, tip_u, -half, wing)
    return body | left | right


def coverage(size, heading, sweep, blur, x, y):
    """The bird's alpha (0..1) on the pixel grid near (x, y): supersampled for soft edges and
    averaged along the heading over the blur length. Returns (x0, y0, alpha)."""
    reach = int(math.ceil(0.5 * size + 0.5 * blur + 2))
    x0, y0 = int(math.floor(x)) - reach, int(math.floor(y)) - reach
    side = 2 * reach + 1
    offsets = (np.arange(side * SUPERSAMPLE) + 0.5) / SUPERSAMPLE
    gx, gy = np.meshgrid(x0 + offsets - x, y0 + offsets - y)
    cos_h, sin_h = math.cos(heading), math.sin(heading)
    steps = max(1, int(math.ceil(blur * 2)))
    inside = np.zeros(gx.shape, np.float32)
    for k in range(steps):
        shift = (k + 0.5) / steps - 0.5 if steps > 1 else 0.0
        px, py = gx - shift * blur * cos_h, gy - shift * blur * sin_h
        u = px * cos_h + py * sin_h
        v = -px * sin_h + py * cos_h
        inside += _shape_inside(u, v, size, sweep)
    inside /= steps
    alpha = inside.reshape(side, SUPERSAMPLE, side, SUPERSAMPLE).mean(axis=(1, 3))
    return x0, y0, alpha


def draw(frames, labels, birds):
    """Composites every bird into frames ((n, h, w, 3) float32, in place) and writes its
    label where it left any trace (alpha of at least 1/255) into labels ((n, h, w) uint16)."""
    n, height, width = labels.shape
    for bird in birds:
        colour = np.array(bird.colour, np.float32)
        for frame, x, y, heading, sweep, blur in bird.track:
            x0, y0, alpha = coverage(bird.size, heading, sweep, blur, x, y)
            alpha *= bird.opacity
            side = alpha.shape[0]
            ax0, ay0 = max(0, -x0), max(0, -y0)
            ax1, ay1 = min(side, width - x0), min(side, height - y0)
            if ax1 <= ax0 or ay1 <= ay0:
                continue
            a = alpha[ay0:ay1, ax0:ax1]
            region = frames[frame, y0 + ay0:y0 + ay1, x0 + ax0:x0 + ax1]
            region += a[..., None] * (colour - region)
            lab = labels[frame, y0 + ay0:y0 + ay1, x0 + ax0:x0 + ax1]
            lab[a >= 1.0 / 255.0] = bird.ident
