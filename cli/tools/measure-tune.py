#!/usr/bin/python3
"""Size and latency of the tuning page's images (zelquin --tune), PNG and JPEG, at 1080p and
24 MP: a 1920x1080 H.264 clip of 30 frames (the demo-clip generator) and a folder of six
6000x4000 JPEG photos. For each, the tool serves the page on loopback and this script asks
for frames as the page does:
  - "new frame": a frame not decoded yet (decoding it and its neighbours, filtering, encoding);
  - "new settings": the same frame with another threshold (decoded frames come from the
    cache: filtering and encoding only), which is what moving a slider costs.
Medians (of the frames listed below, and of REPEATS settings, default 5); the server's own split (decode and filter, encode)
comes from its X-Zelquin-Render-Ms and X-Zelquin-Encode-Ms headers.
    cli/tools/measure-tune.py [BUILD_DIR] [REPEATS]
"""
import http.client
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release")
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
zelquin = os.path.join(build, "cli", "zelquin")
work = tempfile.mkdtemp(prefix="zelquin-tune-measure-")


def make_inputs():
    sky = os.path.join(root, "samples", "storm-sky.jpg")
    make = os.path.join(build, "cli", "zelquin_make_demo_clip")
    clip = os.path.join(work, "1080p.mp4")
    subprocess.run([make, sky, clip, "1920x1080", "30"], check=True, stdout=subprocess.DEVNULL)
    big = os.path.join(work, "4k.mp4")
    subprocess.run([make, sky, big, "3840x2160", "6"], check=True, stdout=subprocess.DEVNULL)
    photos = os.path.join(work, "photos")
    os.mkdir(photos)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-i", big, "-frames:v", "6", "-vf",
                    "scale=6000:4000:flags=bicubic", "-q:v", "2", os.path.join(photos, "IMG_%04d.jpg")],
                   check=True)
    # Frames whose neighbours were not decoded for the frames before them.
    return [("1080p H.264", clip, [3, 10, 17, 24]), ("24 MP JPEG", photos + "/", [1, 4])]


def get(port, token, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    started = time.monotonic()
    connection.request("GET", path + "&token=" + token, headers={"Host": "127.0.0.1:%d" % port})
    response = connection.getresponse()
    body = response.read()
    seconds = time.monotonic() - started
    connection.close()
    if response.status != 200:
        raise RuntimeError("%s: %d %r" % (path, response.status, body[:200]))
    return (seconds * 1000, len(body), float(response.getheader("X-Zelquin-Render-Ms")),
            float(response.getheader("X-Zelquin-Encode-Ms")))


def measure(name, clip, frames):
    rows = []
    for fmt in ("png", "jpeg"):
        # A fresh process for each format: the first requests find no frame decoded.
        tool = subprocess.Popen([zelquin, "--tune", clip, "--port", "0", "--quiet"], stdout=subprocess.PIPE,
                                text=True)
        try:
            url = tool.stdout.readline().strip()
            port = int(url.split(":")[2].split("/")[0])
            token = url.split("token=")[1]
            time.sleep(2)  # let the background pass's first frames go by
            cold = [get(port, token, "/api/frame?n=%d&format=%s" % (n, fmt)) for n in frames]
            warm = [get(port, token, "/api/frame?n=%d&format=%s&threshold=%.1f" % (frames[-1], fmt, 5 + i / 10))
                    for i in range(repeats)]
            for what, samples in (("new frame", cold), ("new settings", warm)):
                median = [statistics.median(s[k] for s in samples) for k in range(4)]
                rows.append((name, fmt.upper(), what, len(samples), median))
        finally:
            tool.send_signal(signal.SIGINT)
            try:
                tool.wait(timeout=30)
            except subprocess.TimeoutExpired:
                tool.kill()
                tool.wait()
    return rows


def main():
    try:
        inputs = make_inputs()
        print("| input | image | request | requests | size | latency (ms) | decode + filter (ms) | encode (ms) |")
        print("|---|---|---|---|---|---|---|---|")
        for name, clip, frames in inputs:
            for case, fmt, what, count, (ms, size, render, encode) in measure(name, clip, frames):
                print("| %s | %s | %s | %d | %.2f MB | %.0f | %.0f | %.0f |" %
                      (case, fmt, what, count, size / 1e6, ms, render, encode))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\nmedians; %d processors; `%s`" % (os.cpu_count(), " ".join(["cli/tools/measure-tune.py"] + sys.argv[1:])))


if __name__ == "__main__":
    main()
