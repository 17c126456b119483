#!/usr/bin/python3
"""End-to-end test of `zelquin --tune` in a real headless Chromium.

Starts the tool on a small clip, loads the page it prints in Chromium (through Debian's
chromedriver and python3-selenium), changes the threshold, switches views, steps frames,
and checks that the image, the counts and the command box follow. Keeps a screenshot of
the page in ARTEFACT_DIR. Everything it starts runs on loopback and is stopped by its PID.

    tune_page_e2e.py ZELQUIN_EXE CLIP ARTEFACT_DIR
Exit status 77 (skipped) when Chromium, chromedriver or selenium is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, timeout=30.0):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the page may be between states
            last_error = error
        time.sleep(0.05)
    fail("timed out waiting for " + what + (": %r" % last_error if last_error else ""))


# A digest of the pixels the <img> shows, read back through a canvas.
IMAGE_DIGEST = """
const img = document.getElementById(arguments[0]);
if (!img.complete || !img.naturalWidth) return null;
const canvas = document.createElement('canvas');
canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
const g = canvas.getContext('2d');
g.drawImage(img, 0, 0);
const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
let hash = 0, sum = 0, red = 0;
for (let i = 0; i < data.length; i += 4) {
  hash = (hash * 31 + data[i] * 7 + data[i + 1] * 3 + data[i + 2]) >>> 0;
  sum += data[i] + data[i + 1] + data[i + 2];
  if (data[i] === 255 && data[i + 1] === 0 && data[i + 2] === 0) red++;
}
return [img.src, hash, sum, red, img.dataset.frame || '', img.dataset.view || ''];
"""


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    exe, clip, artefacts = sys.argv[1:]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
    except ImportError:
        chromium = None
    if not chromium or not driver_path:
        print("SKIP: needs chromium, chromedriver and python3-selenium", file=sys.stderr)
        return SKIP
    os.makedirs(artefacts, exist_ok=True)

    tool = subprocess.Popen([exe, "--tune", clip, "--port", "0", "--threshold", "6.5"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    driver = None
    profile = tempfile.mkdtemp(prefix="zelquin-chromium-")
    try:
        url = tool.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:") or "/?token=" not in url:
            fail("the tool printed %r, not its address" % url)
        port = int(url.split(":")[2].split("/")[0])

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        # A window whose main panel holds the whole 960 x 640 frame (exact PNG pixels), while
        # the three panels side by side are narrower than it (reduced JPEG).
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1500,1150", "--user-data-dir=" + profile,
                         # Nothing but the page's server: no update checks, no other hosts.
                         "--no-first-run", "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-default-apps", "--disable-extensions",
                         "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                         "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=127.0.0.1"]:
            options.add_argument(argument)
        service = Service(executable_path=driver_path, port=0)
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_page_load_timeout(30)
        driver.set_script_timeout(30)
        driver.get(url)

        digest = lambda: driver.execute_script(IMAGE_DIGEST, "frame-image")
        clip_width, clip_height = wait_for("the clip's size", lambda: driver.execute_script(
            "return state.clip && [state.clip.width, state.clip.height]"))
        text = lambda element: driver.find_element(By.ID, element).text
        first = wait_for("the first frame", lambda: digest() if digest() and digest()[4] else None)
        frame = int(text("frame-number"))
        if first[4] != str(frame):
            fail("the image shows frame %s, the page says %d" % (first[4], frame))
        if first[2] == 0:
            fail("the frame is black")
        command = driver.find_element(By.ID, "command").get_attribute("value")
        out_name = os.path.splitext(clip)[0] + "-clean" + os.path.splitext(clip)[1]
        if command != "zelquin %s %s" % (clip, out_name):
            fail("the command box reads %r" % command)
        wait_for("the graph's counts", lambda: driver.find_element(By.ID, "graph").get_attribute("data-complete") == "1")
        detected = int(text("detected-count"))
        box = driver.execute_script("const s = document.getElementById('main-scroller');"
                                    "return [s.clientWidth * devicePixelRatio, s.clientHeight * devicePixelRatio];")
        if box[0] < clip_width or box[1] < clip_height:
            fail("the main panel, %r, is smaller than the frame" % box)

        # A lower threshold marks more: the counts and the image change, the command follows.
        field = driver.find_element(By.ID, "threshold-number")
        field.clear()
        field.send_keys("4.5" + Keys.TAB)
        wait_for("the command with the new threshold",
                 lambda: driver.find_element(By.ID, "command").get_attribute("value") ==
                 "zelquin --threshold 4.5 %s %s" % (clip, out_name))
        lower = wait_for("the new counts", lambda: int(text("detected-count")) != detected and int(text("detected-count")))
        if lower <= detected:
            fail("threshold 4.5 detected %d pixels, 6.5 detected %d" % (lower, detected))
        repaired_image = wait_for("the re-rendered frame", lambda: digest() if digest()[0] != first[0] else None)
        if repaired_image[1] == first[1]:
            fail("the frame did not change with the threshold")
        if "exactly 4.5" not in text("threshold-exact") or "4.500000" not in text("threshold-exact"):
            fail("the threshold's exact value reads %r" % text("threshold-exact"))
        if "threshold=4.5" not in driver.current_url:
            fail("the address keeps no settings: " + driver.current_url)

        # The detected view paints the detected pixels red: as many as the readout says.
        driver.find_element(By.CSS_SELECTOR, "input[name=view][value=detected]").click()
        shown = wait_for("the detected view", lambda: digest() if digest()[5] == "detected" else None)
        if shown[3] < int(text("detected-count")):
            fail("the detected view shows %d red pixels, the readout %s" % (shown[3], text("detected-count")))

        # Stepping frames: the number, the image and the counts follow.
        counts_before = text("detected-count")
        driver.find_element(By.ID, "next").click()
        stepped = wait_for("the next frame", lambda: digest() if digest()[4] == str(frame + 1) else None)
        if text("frame-number") != str(frame + 1) or stepped[1] == shown[1]:
            fail("the next frame did not show")
        driver.find_element(By.ID, "next-detected").click()
        wait_for("a frame with detections", lambda: int(text("frame-number")) > frame + 1)
        counts = driver.execute_script("return state.counts")
        if counts[int(text("frame-number"))] <= 0:
            fail("next-detected stopped on a frame without detections")
        print("frames %d -> %s, detected %s -> %s" % (frame, text("frame-number"), counts_before, text("detected-count")))

        # Holding B shows the frame before the repair; letting go, the view again.
        from selenium.webdriver.common.action_chains import ActionChains
        body = driver.find_element(By.TAG_NAME, "body")
        ActionChains(driver).key_down("b", body).perform()
        before = wait_for("the frame before the repair", lambda: digest() if digest()[5] == "input" else None)
        ActionChains(driver).key_up("b", body).perform()
        wait_for("the view after the blink", lambda: digest()[5] == "detected")
        if before[3] >= shown[3]:
            fail("the frame before the repair has as much pure red as the detected view")

        # Zoom 2:1 shows two screen pixels a frame pixel; fit fits the panel again.
        driver.find_element(By.CSS_SELECTOR, "#zoom button[data-zoom='2']").click()
        # At 1:1 and larger the frame comes at full size, as PNG.
        wait_for("the full-size frame", lambda: driver.execute_script(
            "const i = document.getElementById('frame-image'); return i.complete && i.naturalWidth;") == clip_width)
        size = driver.execute_script("const r = document.getElementById('frame-image').getBoundingClientRect();"
                                     "return [r.width * devicePixelRatio, document.getElementById('frame-image').naturalWidth];")
        if abs(size[0] - 2 * size[1]) > 1:
            fail("zoom 2:1 shows the frame %r pixels wide" % size)
        if "zoom=2" not in driver.current_url:
            fail("the address keeps no zoom")
        driver.find_element(By.CSS_SELECTOR, "#zoom button[data-zoom='fit']").click()

        # Side by side: the three images load together (none gives way to another), and
        # follow a step.
        driver.find_element(By.ID, "side").click()
        driver.find_element(By.CSS_SELECTOR, "input[name=view][value=outline]").click()
        driver.find_element(By.ID, "prev").click()
        n = int(text("frame-number"))
        shows = lambda image, k: (driver.execute_script(IMAGE_DIGEST, image) or [""] * 6)[4] == str(k)
        wait_for("frames n - 1, n and n + 1",
                 lambda: shows("prev-image", n - 1) and shows("frame-image", n) and shows("next-image", n + 1))
        wait_for("the outline view", lambda: digest()[5] == "outline")
        # Fitted to a panel narrower than the frame, the page asks for the panel's size and
        # gets a JPEG of at most that size with the frame's aspect.
        fitted = driver.execute_script("""
const img = document.getElementById('frame-image');
const box = img.closest('.scroller');
const asked = performance.getEntriesByType('resource').map((e) => new URL(e.name))
  .filter((u) => u.pathname === '/api/frame' && u.searchParams.get('slot') === 'main').pop();
return [img.naturalWidth, img.naturalHeight, Math.ceil(box.clientWidth * devicePixelRatio),
        Math.ceil(box.clientHeight * devicePixelRatio), asked.searchParams.get('width'),
        asked.searchParams.get('height'), asked.searchParams.get('format'),
        document.getElementById('image-size').textContent];""")
        width, height, box_width, box_height, asked_width, asked_height, asked_format, readout = fitted
        if box_width >= clip_width or (asked_width, asked_height) != (str(box_width), str(box_height)):
            fail("the fitted view asked for %r x %r in a panel of %d x %d" % (asked_width, asked_height, box_width, box_height))
        if asked_format != "jpeg" or "JPEG" not in readout:
            fail("the fitted view got %r (%r)" % (asked_format, readout))
        if not (0 < width <= box_width and 0 < height <= box_height) or abs(width / height - clip_width / clip_height) > 0.02:
            fail("the fitted image is %d x %d for a %d x %d frame in a %d x %d panel" %
                 (width, height, clip_width, clip_height, box_width, box_height))
        shot = os.path.join(artefacts, "tune-page.png")
        driver.save_screenshot(shot)
        if os.path.getsize(shot) < 10000:
            fail("the screenshot is nearly empty")

        # The options beyond the plug-in go into the command, and out again.
        command_box = lambda: driver.find_element(By.ID, "command").get_attribute("value")
        plain = command_box()
        driver.find_element(By.ID, "max-marked-on").click()
        driver.find_element(By.ID, "match-exposure").click()
        driver.find_element(By.ID, "whole").click()
        driver.find_element(By.ID, "align").click()
        wait_for("the options beyond the plug-in in the command",
                 lambda: command_box() == plain.replace(" " + clip, " --max-marked 30 --match-exposure --whole --align " + clip, 1))
        driver.find_element(By.ID, "max-marked-on").click()
        driver.find_element(By.ID, "match-exposure").click()
        driver.find_element(By.ID, "whole").click()
        driver.find_element(By.ID, "align").click()
        wait_for("the command without them", lambda: command_box() == plain)

        # "done" ends the tool, which prints the command line of the page's settings.
        driver.find_element(By.ID, "done").click()
        try:
            tool.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("the tool did not end on done")
        rest = tool.stdout.read().strip()
        if tool.returncode != 0 or rest != "zelquin --threshold 4.5 %s %s" % (clip, out_name):
            fail("after done the tool exited %d and printed %r" % (tool.returncode, rest))
        print("ok: screenshot in " + shot)
        return 0
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:
                pass
        if tool.poll() is None:
            tool.send_signal(signal.SIGTERM)
            try:
                tool.wait(timeout=10)
            except subprocess.TimeoutExpired:
                tool.kill()
                tool.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
