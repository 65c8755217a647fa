#!/usr/bin/env python3
"""Parses every source file of the named folders with clang++ (-fsyntax-only), using the flags the
build gave g++ (from compile_commands.json), so a construct only g++ accepts fails here rather than in
the fuzzing build that uses clang.

Parsing each file on its own spends nearly all its time re-reading the same Qt and standard headers,
so the files are parsed together: one generated file includes a batch of them, and the headers are
read once per batch. Two files may each keep a helper of the same name to themselves, which clashes
only when they share a batch; a file an error points at (through the include line that brought it
in) moves to the next round with the others pointed at, and the rest of its batch, which parsed
cleanly beside it, is done (parsed again only after a fatal error, which ends the parse). A file that still
fails when parsed alone is reported with clang's own words, as a parse of that file by itself gives.

usage: clang_parses.py <build dir> <source dir> <folder>...
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

WORKERS = 2


def flags_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    keep = [a for a in args[1:] if a.startswith(("-D", "-I", "-std="))]
    # -isystem takes its folder as the next word.
    for i, a in enumerate(args):
        if a == "-isystem" and i + 1 < len(args):
            keep += ["-isystem", args[i + 1]]
    return tuple(keep)


def parse(clang, flags, files, scratch, cwd):
    """clang++ over one generated file that includes `files`, line N including files[N-1]. Answers
    the return code, clang's errors, and the files the errors point at."""
    fd, unity = tempfile.mkstemp(suffix=".cpp", dir=scratch)
    with os.fdopen(fd, "w") as f:
        f.write("".join(f'#include "{p}"\n' for p in files))
    r = subprocess.run([clang, "-fsyntax-only", "-w", "-ferror-limit=0", *flags, unity], cwd=cwd,
                       capture_output=True, text=True)
    os.remove(unity)
    blamed = set()
    # Every error sits inside an included file; the include stack's line in the generated file names it.
    for m in re.finditer(r"^In file included from " + re.escape(unity) + r":(\d+):", r.stderr, re.M):
        blamed.add(files[int(m.group(1)) - 1])
    return r.returncode, r.stderr.replace(unity, "<parsed batch>"), blamed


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
    # Files built with the same flags can share a parse.
    groups = {}
    for e in entries:
        path = os.path.realpath(e["file"])
        if any(path.startswith(w) for w in wanted):
            groups.setdefault((flags_of(e), e.get("directory", build)), []).append(path)
    total = sum(len(g) for g in groups.values())
    if not total:
        print("no sources found under " + ", ".join(folders))
        return 1

    rejected = {}
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        # Each round's batches: the first round splits every group in two, later rounds hold what
        # the errors pointed at and what shared a failed batch with it.
        pending = []
        for (flags, cwd), files in groups.items():
            files = sorted(set(files))
            half = (len(files) + 1) // 2
            pending += [(flags, cwd, b) for b in (files[:half], files[half:]) if b]
        rounds = 0
        while pending:
            rounds += 1
            results = list(pool.map(lambda job: (job, parse(clang, job[0], job[2], scratch, job[1])), pending))
            pending = []
            for (flags, cwd, batch), (rc, err, blamed) in results:
                if rc == 0:
                    continue
                if len(batch) == 1:
                    rejected[batch[0]] = err
                    continue
                # Nothing to point at, or every file pointed at: each is parsed alone.
                if not blamed or blamed == set(batch):
                    pending += [(flags, cwd, [p]) for p in batch]
                    continue
                # The others parsed cleanly beside them, as in a batch that passes; only after a fatal
                # error, which ends the parse, are they parsed again.
                if "fatal error:" in err:
                    pending.append((flags, cwd, [p for p in batch if p not in blamed]))
                pending.append((flags, cwd, sorted(blamed)))

    for path in sorted(rejected):
        print("clang++ rejects " + os.path.relpath(path, source) + ":\n" + rejected[path])
    print(f"clang++ parsed {total - len(rejected)} of {total} files ({rounds} rounds)")
    return 1 if rejected else 0


if __name__ == "__main__":
    sys.exit(main())
