#!/usr/bin/python3
"""Size and latency of the tuning page's images (zelquin --tune), PNG and JPEG, at 1080p and
24 MP: a 1920x1080 H.264 clip of 30 frames (the demo-clip generator) and a folder of six
6000x4000 JPEG photos. For each, the tool serves the page on loopback and this script asks
for frames as the page does:
  - "new frame": a frame not decoded yet (decoding it and its neighbours, filtering, encoding);
  - "new settings": the same frame with another threshold (decoded frames come from the
    cache: filtering and encoding only), which is what moving a slider costs.
Three images: the full-size PNG and JPEG, and "fitted", the JPEG the page asks for while the
frame is fitted to a panel of FITTED (1600x900, about a full-HD screen's panel).
Medians (of the frames listed below, and of REPEATS settings, default 5); the server's own split (decode and filter, encode)
comes from its X-Zelquin-Render-Ms and X-Zelquin-Encode-Ms headers (encode includes the reduction).

Then, where Debian's chromium, chromedriver and python3-selenium are there, the page itself
in headless Chromium (window 1920x1080): the threshold is changed REPEATS times and the page's
own time from the change to the picture decoded is read (the image's data-shown-ms), with the
frame fitted to its panel and at 1:1 (the full-size PNG every view got before).
Run it under `taskset -c 0-2` to measure on 3 cores (the tool and Chromium inherit it).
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
FITTED = "&width=1600&height=900"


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
    for fmt, label, extra in (("png", "PNG", ""), ("jpeg", "JPEG", ""), ("jpeg", "fitted JPEG", FITTED)):
        # A fresh process for each format: the first requests find no frame decoded.
        tool, url = start_tool(clip)
        try:
            port = int(url.split(":")[2].split("/")[0])
            token = url.split("token=")[1]
            time.sleep(2)  # let the background pass's first frames go by
            cold = [get(port, token, "/api/frame?n=%d&format=%s%s" % (n, fmt, extra)) for n in frames]
            warm = [get(port, token, "/api/frame?n=%d&format=%s&threshold=%.1f%s" % (frames[-1], fmt, 5 + i / 10, extra))
                    for i in range(repeats)]
            for what, samples in (("new frame", cold), ("new settings", warm)):
                median = [statistics.median(s[k] for s in samples) for k in range(4)]
                rows.append((name, label, what, len(samples), median))
        finally:
            stop(tool)
    return rows


def start_tool(clip):
    tool = subprocess.Popen([zelquin, "--tune", clip, "--port", "0", "--quiet"], stdout=subprocess.PIPE, text=True)
    return tool, tool.stdout.readline().strip()


def stop(tool):
    tool.send_signal(signal.SIGINT)
    try:
        tool.wait(timeout=30)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.wait()


def chromium_driver(profile):
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None
    if not chromium or not driver_path:
        return None
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1920,1080", "--user-data-dir=" + profile, "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-extensions", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                     "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=127.0.0.1"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(executable_path=driver_path, port=0), options=options)
    driver.set_script_timeout(300)
    return driver


# Sets the threshold as typing it does and waits for the picture; the page's own time.
CHANGE = """
const done = arguments[arguments.length - 1];
const img = document.getElementById('frame-image');
img.dataset.shownMs = '';
const field = document.getElementById('threshold-number');
field.value = arguments[0];
field.dispatchEvent(new Event('change'));
const wait = () => img.dataset.shownMs ? done([Number(img.dataset.shownMs), img.naturalWidth,
  document.getElementById('image-size').textContent]) : setTimeout(wait, 5);
wait();
"""


def measure_page(name, clip, frame):
    rows = []
    profile = tempfile.mkdtemp(prefix="zelquin-tune-chromium-")
    driver = chromium_driver(profile)
    if driver is None:
        print("(no chromium, chromedriver or python3-selenium: the page was not measured)")
        return rows
    try:
        for zoom in ("fit", "1"):
            tool, url = start_tool(clip)
            try:
                driver.get(url + "&frame=%d&zoom=%s" % (frame, zoom))
                for _ in range(600):
                    if driver.execute_script("return document.getElementById('frame-image').dataset.shownMs"):
                        break
                    time.sleep(0.05)
                samples = [driver.execute_async_script(CHANGE, "%.1f" % (5 + i / 10)) for i in range(repeats + 1)][1:]
                rows.append((name, zoom, statistics.median(s[0] for s in samples), samples[-1][1], samples[-1][2]))
            finally:
                stop(tool)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return rows


def main():
    try:
        inputs = make_inputs()
        print("| input | image | request | requests | size | latency (ms) | decode + filter (ms) | encode (ms) |")
        print("|---|---|---|---|---|---|---|---|")
        for name, clip, frames in inputs:
            for case, fmt, what, count, (ms, size, render, encode) in measure(name, clip, frames):
                print("| %s | %s | %s | %d | %.2f MB | %.0f | %.0f | %.0f |" %
                      (case, fmt, what, count, size / 1e6, ms, render, encode), flush=True)
        print("\n| input | zoom | change to picture in the page (ms) | image width | image |")
        print("|---|---|---|---|---|")
        for name, clip, frames in inputs:
            for case, zoom, ms, width, image in measure_page(name, clip, frames[-1]):
                print("| %s | %s | %.0f | %d | %s |" % (case, zoom, ms, width, image), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\nmedians; %d of %d processors (the affinity), load average %.0f; `%s`" % (len(os.sched_getaffinity(0)), os.cpu_count(), os.getloadavg()[0], " ".join(["cli/tools/measure-tune.py"] + sys.argv[1:])))


if __name__ == "__main__":
    main()
