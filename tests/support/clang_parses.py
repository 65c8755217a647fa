#!/usr/bin/env python3
"""Parses every source file of the named folders with clang++ (-fsyntax-only), using the flags the
build gave g++ (from compile_commands.json), so a construct only g++ accepts fails here rather than in
the sanitizer and fuzzing builds that use clang.

usage: clang_parses.py <build dir> <source dir> <folder>...
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        print("usage: clang_parses.py <build dir> <source dir> <folder>...", file=sys.stderr)
        return 2
    build, source, folders = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3:]
    clang = shutil.which("clang++")
    if not clang:
        print("clang++ is not installed")
        return 77  # skipped
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    wanted = [os.path.join(source, d) + os.sep for d in folders]
    jobs = []
    for e in entries:
        path = os.path.realpath(e["file"])
        if not any(path.startswith(w) for w in wanted):
            continue
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        keep = [a for a in args[1:] if a.startswith(("-D", "-I", "-std="))]
        # -isystem takes its folder as the next word.
        for i, a in enumerate(args):
            if a == "-isystem" and i + 1 < len(args):
                keep += ["-isystem", args[i + 1]]
        jobs.append((path, [clang, "-fsyntax-only", "-w", *keep, path]))
    if not jobs:
        print("no sources found under " + ", ".join(folders))
        return 1

    def run(job):
        path, cmd = job
        r = subprocess.run(cmd, cwd=e.get("directory", build), capture_output=True, text=True)
        return path, r.returncode, r.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for path, rc, err in pool.map(run, jobs):
            if rc != 0:
                failed += 1
                print("clang++ rejects " + os.path.relpath(path, source) + ":\n" + err)
    print(f"clang++ parsed {len(jobs) - failed} of {len(jobs)} files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
