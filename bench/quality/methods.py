"""What the benchmark compares: the tool at several settings and ffmpeg's tmedian. A method
that needs an option the tool does not list in --help is skipped with a note, as is one the
tool refuses."""
import os
import shutil
import subprocess
from dataclasses import dataclass, field

# The plug-in's own settings that serve the static clips best, from a sweep of thresholds 3, 4
# and 5, search radii 3, 5 and 7, padding and blend 1+2, 2+3 and 3+3: the highest recall whose
# false changes stay under 2 % (threshold 3 costs 3 % and more), and the best PSNR at 75 % of
# the bird pixels or more. A small search radius catches more: slow birds and dark birds beside
# dark cloud find their colour within 7 pixels.
BEST_PLAIN = [
    ("t4 r3 p2 b3", ["--threshold", "4", "--search-radius", "3", "--padding-radius", "2", "--blend-radius", "3"]),
    ("t5 r3 p2 b3", ["--threshold", "5", "--search-radius", "3", "--padding-radius", "2", "--blend-radius", "3"]),
]


@dataclass
class Method:
    name: str
    args: list = field(default_factory=list)
    kind: str = "zelquin"      # zelquin, tmedian or unfiltered


METHODS = [Method("unfiltered", kind="unfiltered"), Method("default")] + \
    [Method(name, args) for name, args in BEST_PLAIN] + [
    Method("max-marked 30", ["--max-marked", "30"]),
    Method("tmedian", kind="tmedian"),
    Method("whole", ["--whole"]),
    Method("gap 1,3", ["--gap", "1,3"]),
    Method("whole gap 1,3", ["--whole", "--gap", "1,3"]),
    Method("whole gap 1,3 max-marked 30", ["--whole", "--gap", "1,3", "--max-marked", "30"]),
    Method("align", ["--align"]),
    Method("align whole", ["--align", "--whole"]),
    Method("align max-marked 30", ["--align", "--max-marked", "30"]),
]


def listed_options(zelquin):
    """The long options the tool's --help names."""
    text = subprocess.run([zelquin, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          check=False).stdout.decode(errors="replace")
    return {word.rstrip(",=") for word in text.split() if word.startswith("--")}


def missing_options(method, listed):
    return [a for a in method.args if a.startswith("--") and a not in listed]


def mirrored_ends(input_pattern, out_dir):
    """tmedian writes only the frames whose whole window exists: links the clip's frames as
    1, 0, 1, ..., n-1, n-2 so that its output k is the median around frame k (mirrored ends)."""
    folder = os.path.dirname(input_pattern)
    count = len([f for f in os.listdir(folder) if f.endswith(".png")])
    order = [1] + list(range(count)) + [count - 2]
    links = os.path.join(out_dir, "mirrored")
    os.makedirs(links)
    for k, frame in enumerate(order):
        os.symlink(os.path.abspath(input_pattern % frame), os.path.join(links, "%04d.png" % k))
    return os.path.join(links, "%04d.png")


def run(method, zelquin, input_pattern, out_dir, threads):
    """Filters the clip into out_dir/%04d.png. Returns None, or the reason it did not run."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    out_pattern = os.path.join(out_dir, "%04d.tif")  # uncompressed: quick to write and read
    if method.kind == "tmedian":
        padded = mirrored_ends(input_pattern, out_dir)
        cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-start_number", "0", "-i", padded,
               "-vf", "tmedian=radius=1", "-threads", str(threads), "-start_number", "0", out_pattern]
    else:
        cmd = [zelquin, "-q", "-y", "--threads", str(threads), input_pattern, out_pattern] + method.args
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        lines = proc.stderr.decode(errors="replace").strip().splitlines()
        return "exit %d: %s" % (proc.returncode, lines[0] if lines else "")
    return None
