#!/usr/bin/env python3
"""Ground-truth quality benchmark: makes clips with birds from real photos and footage, keeps
their clean frames and bird labels, filters each clip with every method and prints a table of
how much of the birds each repaired and what else it changed.

  bench/quality/run.sh build/release                 every clip and method
  bench/quality/run.sh build/release --clips pan-5 --methods 'default;align'
  bench/quality/run.sh build/release --methods 'default;whole gap 1,3'

Method names hold commas (gap 1,3), so --methods takes them separated by semicolons.
"""
import argparse
import concurrent.futures
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import clips as cliplib  # noqa: E402
import frames as io  # noqa: E402
import methods as methodlib  # noqa: E402
import misses  # noqa: E402
from score import Tally, Truth  # noqa: E402

COLUMNS = ["clip", "method", "recall %", "one-frame birds %", "slow birds %", "birds ≥95 %", "false changes %",
           "PSNR dB", "residual", "ends recall %", "ends birds ≥95 %", "ends PSNR dB"]


def fmt(value, digits=1):
    if value != value:          # NaN: nothing to count
        return "–"
    if value == float("inf"):
        return "∞"
    return "%.*f" % (digits, value)


def row(clip, method, interior, ends):
    return [clip, method, fmt(interior.recall()), fmt(interior.fast_recall()),
            fmt(interior.slow_recall()),
            fmt(interior.birds_share()), fmt(interior.false_share(), 4), fmt(interior.psnr()),
            fmt(interior.mean_residual(), 2), fmt(ends.recall()), fmt(ends.birds_share()),
            fmt(ends.psnr())]


def markdown(rows):
    lines = ["| " + " | ".join(COLUMNS) + " |", "|" + "---|" * len(COLUMNS)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--zelquin", required=True, help="the zelquin tool to measure")
    p.add_argument("--work", help="folder for the clips and outputs (default: next to the tool)")
    p.add_argument("--clips", help="comma-separated clip names (default: all)")
    p.add_argument("--methods", help="semicolon-separated method names (default: all), e.g. 'default;gap 1,3'")
    p.add_argument("--frames", type=int, default=40, help="frames a clip (40)")
    p.add_argument("--size", help="WxH for every clip instead of its own (1280x720; foliage 640x480)")
    p.add_argument("--threads", type=int, default=4, help="threads for each filter run (4)")
    p.add_argument("--jobs", type=int, default=2, help="filter runs at once (2)")
    p.add_argument("--try", dest="tries", action="append", default=[], metavar="NAME=OPTIONS",
                   help="also measure the tool with these options (repeatable), e.g. "
                        "--try 't3 r5=--threshold 3 --search-radius 5'")
    p.add_argument("--misses", metavar="DIR",
                   help="write DIR/<clip>/<method>/misses.csv (the birds left) and crops of the largest")
    p.add_argument("--keep-outputs", action="store_true", help="keep the filtered frames")
    return p.parse_args(argv)


def pick(items, names, what, separator=","):
    if not names:
        return items
    wanted = [n.strip() for n in names.split(separator) if n.strip()]
    known = {item.name: item for item in items}
    unknown = [n for n in wanted if n not in known]
    if unknown:
        sys.exit("unknown %s: %s (known: %s)" % (what, ", ".join(unknown), ", ".join(known)))
    return [known[n] for n in wanted]


def filter_clip(method, zelquin, data, work, args):
    """(output frames, None), or (None, why the method did not run)."""
    if method.kind == "unfiltered":
        return data.input, None
    out_dir = os.path.join(work, "out", data.clip.name, method.name.replace(" ", "_"))
    failure = methodlib.run(method, zelquin, data.input_pattern, out_dir, args.threads)
    if failure:
        return None, failure
    h, w = data.input.shape[1:3]
    output = io.read_sequence(os.path.join(out_dir, "%04d.tif"), w, h)
    if not args.keep_outputs:
        shutil.rmtree(out_dir, ignore_errors=True)
    if output.shape != data.input.shape:
        sys.exit("%s on %s: %d frames out of %d" % (method.name, data.clip.name, output.shape[0], data.input.shape[0]))
    return output, None


def choose_methods(args, zelquin):
    """(the methods to run, notes on those skipped because the tool lacks an option)."""
    chosen = pick(methodlib.METHODS, args.methods, "method", ";") if args.methods or not args.tries else []
    for entry in args.tries:
        name, _, options = entry.partition("=")
        chosen.append(methodlib.Method(name.strip(), options.split()))
    listed = methodlib.listed_options(zelquin)
    runnable, notes = [], []
    for method in chosen:
        missing = methodlib.missing_options(method, listed)
        if missing:
            notes.append("%s: skipped, `zelquin --help` does not list %s" % (method.name, " ".join(missing)))
        else:
            runnable.append(method)
    return runnable, notes


def measure_clip(clip, methods, pool, zelquin, work, size, args):
    """Rows of (method, interior Tally, ends Tally) for one clip, and (method, why) of those
    that did not run. The runs go on in the pool while the finished ones are scored."""
    data = cliplib.prepare(clip, os.path.join(work, "clips"), size, args.frames)
    truth = Truth(data.input, data.clean, data.labels, data.slow)
    runs = [pool.submit(filter_clip, m, zelquin, data, work, args) for m in methods]
    scored, failed = [], []
    for method, run in zip(methods, runs):
        output, failure = run.result()
        if failure:
            failed.append((method, failure))
            continue
        interior, ends = truth.score_clip(output)
        if args.misses and method.kind != "unfiltered":
            misses.write(os.path.join(args.misses, clip.name, method.name.replace(" ", "_")),
                         truth, output, data.slow)
        scored.append((method, interior, ends))
    return scored, failed


def main(argv):
    args = parse_args(argv)
    zelquin = os.path.abspath(args.zelquin)
    work = args.work or os.path.join(os.path.dirname(os.path.dirname(zelquin)), "bench-quality")
    size = tuple(int(v) for v in args.size.split("x")) if args.size else None
    chosen_clips = pick(cliplib.CLIPS, args.clips, "clip")
    methods, notes = choose_methods(args, zelquin)

    started = time.monotonic()
    rows, groups = [], {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for clip in chosen_clips:
            scored, failed = measure_clip(clip, methods, pool, zelquin, work, size, args)
            for method, failure in failed:
                notes.append("%s: skipped, the tool refused it or failed (%s)" % (method.name, failure))
                methods.remove(method)
            for method, interior, ends in scored:
                rows.append(row(clip.name, method.name, interior, ends))
                total = groups.setdefault((clip.group, method.name), (Tally(), Tally()))
                total[0].add(interior)
                total[1].add(ends)
            print("%s done (%.0f s)" % (clip.name, time.monotonic() - started), file=sys.stderr, flush=True)

    for (group, method), (interior, ends) in groups.items():
        rows.append(row("all %s" % group, method, interior, ends))
    print(markdown(rows))
    for note in notes:
        print("- " + note)
    print("\n%d clips of %d frames, %d runs at once of %d threads each, %d processors online, %.0f s" %
          (len(chosen_clips), args.frames, args.jobs, args.threads, os.cpu_count(), time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
