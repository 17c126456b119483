"""Clean frames: views of a photo through a camera that may pan, rotate or shake, with the
clouds drifting, a flickering exposure and sensor noise; or the frames of real footage."""
import math
from dataclasses import dataclass, field

import numpy as np


@dataclass
class Camera:
    pan: tuple = (0.0, 0.0)      # pixels a frame
    rotation: float = 0.0        # degrees a frame, about the frame's centre
    shake: float = 0.0           # uniform random offset of up to this many pixels a frame


@dataclass
class PhotoScene:
    photo: str                   # key into the photos the clip table loads
    origin: tuple                # the photo point under the first frame's centre
    drift: tuple = (0.0, 0.0)    # the clouds' drift, pixels a frame
    camera: Camera = field(default_factory=Camera)
    flicker: float = 0.0         # each frame's exposure gain is uniform in 1 +- flicker
    noise: float = 1.0           # Gaussian sensor noise, levels of 255
    sky_layer: str = ""          # optional: a second photo seen through the first's sky
    ripple: float = 0.0          # landscapes: amplitude (px) of the ripples moving on the water
    sway: float = 0.0            # landscapes: amplitude (px) of the foreground's sway in the wind


def bilinear(image, x, y):
    """image (h, w, 3) float32 sampled at pixel coordinates x, y (centres at .5), edges clamped."""
    h, w = image.shape[:2]
    x = np.clip(x - 0.5, 0, w - 1.001)
    y = np.clip(y - 0.5, 0, h - 1.001)
    x0 = x.astype(np.int32)
    y0 = y.astype(np.int32)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    top = image[y0, x0] * (1 - fx) + image[y0, x0 + 1] * fx
    bottom = image[y0 + 1, x0] * (1 - fx) + image[y0 + 1, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def camera_paths(scene, frames, rng):
    """Per frame: the photo point under the frame's centre and the rotation in radians."""
    centres, angles = [], []
    for n in range(frames):
        cx = scene.origin[0] + n * scene.camera.pan[0]
        cy = scene.origin[1] + n * scene.camera.pan[1]
        if scene.camera.shake > 0:
            cx += rng.uniform(-scene.camera.shake, scene.camera.shake)
            cy += rng.uniform(-scene.camera.shake, scene.camera.shake)
        centres.append((cx, cy))
        angles.append(math.radians(scene.camera.rotation * n))
    return centres, angles


def landscape_mattes(land):
    """Soft mattes of a landscape photo (sky above water above a foreground): where it shows
    sky (bright, blue over red, in the upper part) and where water (darker, bluer, below)."""
    r, b = land[..., 0], land[..., 2]
    rows = np.arange(land.shape[0], dtype=np.float32)[:, None] / land.shape[0]
    blue = np.clip((b - r - 25.0) / 30.0, 0, 1)
    sky = blue * np.clip((r - 110.0) / 20.0, 0, 1) * np.clip((0.36 - rows) / 0.03, 0, 1)
    water = blue * np.clip((125.0 - r) / 20.0, 0, 1) * np.clip((rows - 0.28) / 0.03, 0, 1) \
        * np.clip((0.5 - rows) / 0.03, 0, 1)
    return np.stack([sky, water, 1.0 - np.maximum(sky, water)], axis=-1).astype(np.float32)


def _landscape(scene, photos, mattes, px, py, n):
    """A frame of a landscape whose sky shows another photo's clouds, drifting: its water
    ripples and its foreground sways in the wind, each frame anew."""
    base = photos[scene.photo]
    m = bilinear(mattes, px, py)
    lx = px + scene.sway * m[..., 2] * np.sin(py / 37.0 + 0.9 * n) * np.sin(px / 53.0 + 0.5 * n)
    ly = py + scene.ripple * m[..., 1] * np.sin(px / 9.0 + py / 3.0 + 1.7 * n)
    land = bilinear(base, lx, ly)
    sky = bilinear(mattes, lx, ly)[..., :1]
    clouds = bilinear(photos[scene.sky_layer], px + n * scene.drift[0], py + n * scene.drift[1])
    return land * (1 - sky) + clouds * sky


def render_photo(scene, photos, frames, width, height, rng):
    """The clean frames (n, h, w, 3) float32 0..255 of a photo scene."""
    base = photos[scene.photo]
    centres, angles = camera_paths(scene, frames, rng)
    gx, gy = np.meshgrid(np.arange(width, dtype=np.float32) + 0.5 - width / 2,
                         np.arange(height, dtype=np.float32) + 0.5 - height / 2)
    mattes = landscape_mattes(base) if scene.sky_layer else None
    out = np.empty((frames, height, width, 3), np.float32)
    for n in range(frames):
        (cx, cy), angle = centres[n], angles[n]
        ca, sa = math.cos(angle), math.sin(angle)
        px = ca * gx - sa * gy + cx
        py = sa * gx + ca * gy + cy
        if scene.sky_layer:
            frame = _landscape(scene, photos, mattes, px, py, n)
        else:
            frame = bilinear(base, px + n * scene.drift[0], py + n * scene.drift[1])
        if scene.flicker > 0:
            frame *= 1.0 + rng.uniform(-scene.flicker, scene.flicker)
        if scene.noise > 0:
            frame += rng.normal(0.0, scene.noise, frame.shape).astype(np.float32)
        out[n] = frame
    return out
