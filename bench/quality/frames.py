"""Frame sequences in and out through Debian's ffmpeg: raw RGB (or 16-bit grey) pipes,
so that numpy is the only Python library the benchmark needs."""
import subprocess
import tempfile

import numpy as np

FFMPEG = "ffmpeg"


def _run(args, data=None):
    """Runs ffmpeg with data on its input; returns what it writes (read in one piece, which
    is much faster for a clip's worth of frames than a poll loop)."""
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen([FFMPEG, "-nostdin", "-v", "error", "-y"] + args,
                                stdin=subprocess.PIPE if data is not None else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=errors)
        if data is not None:
            proc.stdin.write(data)
            proc.stdin.close()
        out = proc.stdout.read()
        if proc.wait() != 0:
            errors.seek(0)
            raise RuntimeError("ffmpeg %s failed: %s" % (" ".join(args), errors.read().decode(errors="replace").strip()))
    return out


def write_sequence(pattern, frames, start_number=0):
    """frames: (n, h, w, 3) uint8 RGB or (n, h, w) uint16 grey, written as PNG images."""
    frames = np.ascontiguousarray(frames)
    n, h, w = frames.shape[:3]
    pix_fmt = "rgb24" if frames.ndim == 4 else "gray16le"
    if frames.ndim == 3:
        frames = frames.astype("<u2")
    _run(["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (w, h), "-i", "-",
          "-start_number", str(start_number), "-compression_level", "1", pattern],
         data=frames.tobytes())


def read_sequence(pattern, width, height, grey16=False, start_number=0, vf=None, extra=()):
    """The PNG images of pattern (or any input ffmpeg reads) as (n, h, w, 3) uint8 RGB,
    or (n, h, w) uint16 with grey16; vf scales or picks frames before the read."""
    args = []
    if "%" in pattern:
        args += ["-start_number", str(start_number)]
    args += ["-i", pattern]
    if vf:
        args += ["-vf", vf]
    args += list(extra)
    pix_fmt = "gray16le" if grey16 else "rgb24"
    raw = _run(args + ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-"])
    if grey16:
        return np.frombuffer(raw, dtype="<u2").reshape(-1, height, width).astype(np.uint16)
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, height, width, 3)


def read_image(path):
    """One picture as float32 RGB (h, w, 3), with its size from ffprobe."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path],
                           stdout=subprocess.PIPE, check=True).stdout.decode().strip()
    width, height = (int(v) for v in probe.split(",")[:2])
    return read_sequence(path, width, height)[0].astype(np.float32)
