"""The benchmark's clips: each a PNG sequence of frames with birds (input/), the same frames
without them (clean/), the birds' labels (birds/, 16-bit grey: 0 none, else the bird's number)
and birds.csv. Made deterministically from fixed seeds and kept until their recipe changes."""
import csv
import hashlib
import inspect
import os
import shutil
from dataclasses import dataclass, field, asdict

import numpy as np

import birds as birdlib
import frames as io
from scenes import Camera, PhotoScene, render_photo

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PHOTOS = {
    "storm": os.path.join(REPO, "samples", "storm-sky.jpg"),
    "dune": os.path.join(HERE, "media", "dune.jpg"),
}
TREE = os.path.join(HERE, "media", "tree.avi")


@dataclass
class Clip:
    name: str
    group: str                 # "static" (the camera stands) or "moving"
    about: str
    seed: int
    scene: object = None       # a PhotoScene, or None for the real foliage footage
    size: tuple = (1280, 720)  # the benchmark's size; a test may ask for less
    birds: dict = field(default_factory=dict)


CLIPS = [
    Clip("storm-drift", "static", "storm sky, clouds drifting 2.4 px a frame", 11,
         PhotoScene("storm", (760, 560), drift=(2.4, 0.5))),
    Clip("storm-flicker", "static", "storm sky, drift 0.5 px a frame, 3 % flicker", 12,
         PhotoScene("storm", (900, 640), drift=(0.5, 0.1), flicker=0.03)),
    Clip("dune-water", "static", "storm clouds drifting 1.5 px a frame over sea and grass; ripples, wind", 14,
         PhotoScene("dune", (840, 430), drift=(1.5, 0.2), sky_layer="storm", ripple=0.8, sway=1.2)),
    Clip("tree-wind", "static", "real foliage in wind (640x480)", 13, None, size=(640, 480)),
    # The moving cameras look at sea and grass under drifting clouds: the land shows the camera's
    # motion, the clouds move their own way, and the grass's texture punishes a displaced repair.
    Clip("pan-0.5", "moving", "camera pans 0.5 px a frame over sea and grass, clouds drifting 1.5 px", 21,
         PhotoScene("dune", (760, 430), drift=(1.5, 0.2), camera=Camera(pan=(0.5, 0.0)), sky_layer="storm",
                    ripple=0.8)),
    Clip("pan-2", "moving", "camera pans 2 px a frame over sea and grass", 22,
         PhotoScene("dune", (740, 430), drift=(1.5, 0.2), camera=Camera(pan=(2.0, 0.3)), sky_layer="storm",
                    ripple=0.8)),
    Clip("pan-5", "moving", "camera pans 5 px a frame over sea and grass", 23,
         PhotoScene("dune", (700, 450), drift=(1.5, 0.2), camera=Camera(pan=(5.0, -0.6)), sky_layer="storm",
                    ripple=0.8)),
    Clip("rotate", "moving", "camera rolls 0.05 degrees a frame over sea and grass", 24,
         PhotoScene("dune", (840, 430), drift=(1.5, 0.2), camera=Camera(rotation=0.05), sky_layer="storm",
                    ripple=0.8)),
    Clip("shake", "moving", "tripod shake over sea and grass, uniform +-1.5 px a frame", 25,
         PhotoScene("dune", (840, 430), drift=(1.5, 0.2), camera=Camera(shake=1.5), sky_layer="storm",
                    ripple=0.8)),
    # The rotate clip with the camera standing: the same seed, scene and birds (a roll draws no
    # random numbers), so that it is the moving clips' still camera.
    Clip("rotate-still", "static", "the rotate clip's scene and birds with the camera standing", 24,
         PhotoScene("dune", (840, 430), drift=(1.5, 0.2), sky_layer="storm", ripple=0.8)),
    Clip("storm-pan-5", "moving", "camera pans 5 px a frame over the storm sky alone", 26,
         PhotoScene("storm", (700, 600), drift=(0.6, 0.2), camera=Camera(pan=(5.0, -0.6)))),
]


def clip_named(name):
    for clip in CLIPS:
        if clip.name == name:
            return clip
    raise KeyError("no clip named %s (%s)" % (name, ", ".join(c.name for c in CLIPS)))


def _recipe_key(clip, size, frames):
    """What the clip's files follow from: the code that makes them and the clip's own entry
    (editing another clip's entry keeps this one)."""
    digest = hashlib.sha256()
    for module in ("birds.py", "scenes.py", "frames.py"):
        with open(os.path.join(HERE, module), "rb") as f:
            digest.update(f.read())
    for function in (render_clean, make, _write_birds_csv):
        digest.update(inspect.getsource(function).encode())
    digest.update(repr((asdict(clip), size, frames)).encode())
    return digest.hexdigest()


def _load_photo(key, cache={}):
    if key not in cache:
        cache[key] = io.read_image(PHOTOS[key])
    return cache[key]


def render_clean(clip, size, frames, rng):
    width, height = size
    if clip.scene is None:
        video = io.read_sequence(TREE, width, height,
                                 vf="scale=%d:%d:flags=lanczos" % (width, height),
                                 extra=["-fps_mode", "passthrough", "-frames:v", str(frames)])
        return video.astype(np.float32)
    photos = {key: _load_photo(key) for key in (clip.scene.photo, clip.scene.sky_layer) if key}
    return render_photo(clip.scene, photos, frames, width, height, rng)


def make(clip, size, frames):
    """Renders the clip: (input uint8, clean uint8, labels uint16, list of Birds)."""
    rng = np.random.default_rng(clip.seed)
    clean = np.clip(np.rint(render_clean(clip, size, frames, rng)), 0, 255).astype(np.uint8)
    frames = clean.shape[0]
    flock = birdlib.plan_flock(rng, frames, size[0], size[1], **clip.birds)
    painted = clean.astype(np.float32)
    labels = np.zeros(clean.shape[:3], np.uint16)
    birdlib.draw(painted, labels, flock)
    noisy = np.clip(np.rint(painted), 0, 255).astype(np.uint8)
    return noisy, clean, labels, flock


@dataclass
class ClipData:
    clip: Clip
    folder: str
    input: np.ndarray
    clean: np.ndarray
    labels: np.ndarray
    slow: np.ndarray           # slow[label] is True for a slow bird's label

    @property
    def input_pattern(self):
        return os.path.join(self.folder, "input", "%04d.png")


def _write_birds_csv(path, flock):
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["label", "slow", "dark", "size", "frames"])
        for b in flock:
            out.writerow([b.ident, int(b.slow), int(b.dark), "%.2f" % b.size,
                          " ".join(str(t[0]) for t in b.track)])


def _read_slow(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    slow = np.zeros(len(rows) + 1, bool)
    for row in rows:
        slow[int(row["label"])] = row["slow"] == "1"
    return slow


def prepare(clip, root, size=None, frames=40):
    """The clip's files under root/<name>, made if missing or stale; returns its ClipData."""
    size = tuple(size or clip.size)
    folder = os.path.join(root, clip.name)
    key = _recipe_key(clip, size, frames)
    stamp = os.path.join(folder, "recipe")
    if not (os.path.exists(stamp) and open(stamp).read() == key):
        shutil.rmtree(folder, ignore_errors=True)
        for sub in ("input", "clean", "birds"):
            os.makedirs(os.path.join(folder, sub))
        noisy, clean, labels, flock = make(clip, size, frames)
        io.write_sequence(os.path.join(folder, "input", "%04d.png"), noisy)
        io.write_sequence(os.path.join(folder, "clean", "%04d.png"), clean)
        io.write_sequence(os.path.join(folder, "birds", "%04d.png"), labels)
        _write_birds_csv(os.path.join(folder, "birds.csv"), flock)
        with open(stamp, "w") as f:
            f.write(key)
    width, height = size
    return ClipData(clip, folder,
                    io.read_sequence(os.path.join(folder, "input", "%04d.png"), width, height),
                    io.read_sequence(os.path.join(folder, "clean", "%04d.png"), width, height),
                    io.read_sequence(os.path.join(folder, "birds", "%04d.png"), width, height, grey16=True),
                    _read_slow(os.path.join(folder, "birds.csv")))
