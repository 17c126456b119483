"""Checks of the quality benchmark: the clips it makes, its scores on fixtures whose answer is
known, and one run of the benchmark through the tool on a tiny clip.
  python3 quality_check.py ZELQUIN"""
import contextlib
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "quality"))
try:
    import numpy as np
except ImportError:
    print("python3-numpy is not installed: skipped")
    sys.exit(77)

import bench  # noqa: E402
import clips  # noqa: E402
import misses  # noqa: E402
from score import Truth  # noqa: E402

ZELQUIN = None
TINY = (160, 120)
FRAMES = 6


def fixture(frames=3, size=(24, 20)):
    """Flat grey frames with one dark square bird (label 1, 4x4 at 8,8) in frame 1 and one
    light bird (label 2, 2x3 at 16,2) in frame 1."""
    w, h = size
    clean = np.full((frames, h, w, 3), 120, np.uint8)
    noisy = clean.copy()
    labels = np.zeros((frames, h, w), np.uint16)
    noisy[1, 8:12, 8:12] = 20
    labels[1, 8:12, 8:12] = 1
    noisy[1, 2:5, 16:18] = 230
    labels[1, 2:5, 16:18] = 2
    slow = np.array([False, False, True])
    return noisy, clean, labels, slow


class ScoreFixtures(unittest.TestCase):
    def score(self, edit):
        noisy, clean, labels, slow = fixture()
        output = clean.copy()
        edit(output, noisy)
        return Truth(noisy, clean, labels, slow).score(output, range(3))

    def test_known_answers(self):
        def leave_bird(out, noisy):
            out[1, 8:12, 8:12] = noisy[1, 8:12, 8:12]

        def leave_all(out, noisy):
            out[:] = noisy

        def touch_near(out, noisy):          # 3 px right of the dark bird: near, not false
            out[1, 9, 14] += 1

        def touch_far(out, noisy):           # 4 px right of it, and one pixel of frame 2
            out[1, 9, 15] += 1
            out[2, 0, 0] -= 1

        cases = [  # edit, repaired pixels, birds repaired, false changes, slow pixels repaired
            ("clean", lambda out, noisy: None, 22, 2, 0, 6),
            ("one bird left", leave_bird, 6, 1, 0, 6),
            ("input unchanged", leave_all, 0, 0, 0, 0),
            ("change near a bird", touch_near, 22, 2, 0, 6),
            ("changes far from birds", touch_far, 22, 2, 2, 6),
        ]
        for name, edit, repaired, birds_ok, false, slow_ok in cases:
            with self.subTest(name):
                t = self.score(edit)
                self.assertEqual((t.bird_pixels, t.birds, t.slow_pixels), (22, 2, 6))
                self.assertEqual((t.repaired_pixels, t.birds_repaired, t.false_changes, t.slow_repaired),
                                 (repaired, birds_ok, false, slow_ok))
        self.assertEqual(self.score(lambda out, noisy: None).psnr(), float("inf"))
        self.assertAlmostEqual(self.score(leave_all).mean_residual(), (16 * 100 * 3 ** 0.5 + 6 * 110 * 3 ** 0.5) / 22, 3)

    def test_birds_left_are_listed_with_their_boxes(self):
        noisy, clean, labels, slow = fixture()
        output = clean.copy()
        output[1, 8:12, 8:11] = noisy[1, 8:12, 8:11]      # 4 of the dark bird's 16 pixels repaired
        rows = misses.missed_birds(Truth(noisy, clean, labels, slow), output)
        self.assertEqual(rows, [(1, 1, 16, 0.25, 8, 8, 12, 12)])

    def test_faint_trace_is_no_bird_pixel(self):
        # a bird pixel the bird changed by 12 or less needs no repair and is not counted
        noisy, clean, labels, slow = fixture()
        noisy[1, 8, 8] = 120 + 6
        self.assertEqual(Truth(noisy, clean, labels, slow).score(clean, range(3)).bird_pixels, 21)

    def test_ends_apart(self):
        noisy, clean, labels, slow = fixture()
        noisy[0, 0:2, 0:2] = 0
        labels[0, 0:2, 0:2] = 1
        interior, ends = Truth(noisy, clean, labels, slow).score_clip(noisy)
        self.assertEqual((interior.bird_pixels, ends.bird_pixels), (22, 4))


class TinyClips(unittest.TestCase):
    def test_birds_only_where_labelled_and_repeatable(self):
        for name in ("storm-drift", "shake", "tree-wind"):
            with self.subTest(name):
                noisy, clean, labels, flock = clips.make(clips.clip_named(name), TINY, FRAMES)
                self.assertEqual(noisy.shape, (FRAMES, TINY[1], TINY[0], 3))
                self.assertFalse(((noisy != clean).any(axis=-1) & (labels == 0)).any())
                self.assertGreater((labels > 0).sum(), 100)
                self.assertTrue(any(b.slow for b in flock) and any(not b.slow for b in flock))
                if name == "shake":
                    again = clips.make(clips.clip_named(name), TINY, FRAMES)
                    self.assertTrue(np.array_equal(noisy, again[0]) and np.array_equal(labels, again[2]))

    def test_slow_birds_overlap_themselves(self):
        _, _, labels, flock = clips.make(clips.clip_named("storm-drift"), TINY, FRAMES)
        overlapping = 0
        for bird in (b for b in flock if b.slow):
            first, second = (labels[t[0]] == bird.ident for t in bird.track[:2])
            overlapping += bool((first & second).any())
        self.assertGreater(overlapping, 0)

    def test_benchmark_prints_its_table(self):
        with tempfile.TemporaryDirectory() as work:
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                code = bench.main(["--zelquin", ZELQUIN, "--work", work, "--clips", "storm-drift",
                                   "--methods", "unfiltered;default;tmedian;gap 1,3;align", "--size", "160x120",
                                   "--frames", str(FRAMES), "--threads", "2"])
        self.assertEqual(code, 0)
        rows = [[cell.strip() for cell in line.strip("|").split("|")]
                for line in out.getvalue().splitlines() if line.startswith("| ")]
        header = rows[0]
        names = [(r[0], r[1]) for r in rows[1:]]
        for method in ("unfiltered", "default", "tmedian", "gap 1,3"):  # a name with a comma
            self.assertIn(("storm-drift", method), names)
        unfiltered = rows[1 + names.index(("storm-drift", "unfiltered"))]
        default = rows[1 + names.index(("storm-drift", "default"))]
        recall, false = header.index("recall %"), header.index("false changes %")
        self.assertEqual(unfiltered[recall], "0.0")          # nothing repaired without a filter
        self.assertGreater(float(default[recall]), 0.0)      # the tool repairs some birds
        self.assertEqual(default[false], "0.0000")           # and nothing far from them
        # a method whose option the tool lacks is measured once the tool has it, noted till then
        self.assertTrue(("storm-drift", "align") in names or "- align: skipped" in out.getvalue())


if __name__ == "__main__":
    ZELQUIN = sys.argv.pop(1)
    unittest.main(verbosity=1)
