#!/usr/bin/env python3
"""Keeps the clang fuzz build compiling, cheaply. g++ already compiles every library the fuzz targets
link; what the fuzz build adds is another compiler, clang 14, over the same sources, the fuzz targets'
own files and their registration. So this check:

1. finds, in every source of the fuzz build (the libraries and tests/fuzz), the constructs g++ 12
   accepts and clang 14 refuses, by a scan that blanks comments and literals first: a structured
   binding named inside a lambda that captures it, by name or by default, within the binding's block
   (clang 16 first allows it). Each file the scan names is parsed by clang++ -fsyntax-only with the
   build's flags, so clang, not the scan, gives the verdict (a file the scan names wrongly passes);
2. checks that every fuzz_<name>.cpp is registered as a fuzz target, every registration has its
   file, and every replay/<name> folder is replayed.

A file of the fuzz build that clang refuses for any other reason is not seen here; the fuzz build
itself finds it, and then its construct belongs in the scan.

usage: clang_fuzz_build.py <build dir> <source dir>
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

# The folders whose libraries the fuzz targets link (all product libraries), and the targets.
FOLDERS = ("platform core update account format dictionary input speech delivery display QMMenuKit polish "
           "polishview polishsettings session typing transforms window draghelper permscreens permissions permwizard reconnect "
           "meetings feedback automation "
           "app tests/fuzz").split()


def blanked(text):
    """The text with comments, string and character literals replaced by spaces (line ends kept), so
    offsets and braces stay where they were."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, min(b, n)):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif text[i] == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\s\\]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            blank(i + 1, j)
            i = j
        elif text[i] in "\"'":
            q = text[i]
            if q == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


BINDING = re.compile(r"\bauto\s*(?:&&|&)?\s*\[\s*([A-Za-z_]\w*(?:\s*,\s*[A-Za-z_]\w*)*)\s*\]")
# A lambda's introducer: [captures] followed by its parameters, body, "mutable" or a return type.
INTRODUCER = re.compile(r"\[([^\[\]]*)\]\s*(?=\(|\{|mutable\b|->)")


def closing(text, start, depth=0):
    """Where the block open at `start` (depth given) closes: the first "}" that takes depth below 0."""
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth < 0:
                return i
    return len(text)


def captures_a_binding(text):
    """The line of the first lambda that names a structured binding it captures, or None."""
    for b in BINDING.finditer(text):
        names = {x.strip() for x in b.group(1).split(",")}
        end = closing(text, b.end())
        for lam in INTRODUCER.finditer(text, b.end(), end):
            items = [x.strip() for x in lam.group(1).split(",") if x.strip()]
            named = {re.sub(r"^[&=]\s*", "", x).split("=")[0].strip() for x in items if x not in ("=", "&")}
            hit = bool(names & named)
            if not hit and any(x in ("=", "&") for x in items):
                open_at = text.find("{", lam.end())
                if open_at >= 0:
                    body = text[open_at + 1:closing(text, open_at + 1)]
                    hit = any(re.search(r"\b%s\b" % re.escape(x), body) for x in names)
            if hit:
                return text.count("\n", 0, lam.start()) + 1
    return None


def sources(source):
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    yield os.path.join(root, f)


def flags_by_file(build, source):
    """Each compiled file's -D, -I, -isystem and -std flags from the build's compile_commands.json; a
    file the build does not compile (a header, a fuzz target) takes those of a file in its folder, or
    of any file of the build."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    by_file, by_folder, any_flags = {}, {}, None
    for e in entries:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        keep = [a for a in args[1:] if a.startswith(("-D", "-I", "-std="))]
        for i, a in enumerate(args):
            if a == "-isystem" and i + 1 < len(args):
                keep += ["-isystem", args[i + 1]]
        path = os.path.realpath(e["file"])
        by_file[path] = keep
        by_folder.setdefault(os.path.dirname(path), keep)
        any_flags = any_flags or keep
    return lambda path: by_file.get(path) or by_folder.get(os.path.dirname(path)) or any_flags or []


def registrations(source):
    problems = []
    fuzz = os.path.join(source, "tests", "fuzz")
    with open(os.path.join(fuzz, "CMakeLists.txt")) as f:
        cmake = re.sub(r"#[^\n]*", "", f.read())
    registered = set(re.findall(r"murmelo_fuzz_target\(\s*(\w+)", cmake))
    replayed = set(re.findall(r"murmelo_fuzz_replay\(\s*(\w+)", cmake))
    files = {f[len("fuzz_"):-len(".cpp")] for f in os.listdir(fuzz) if f.startswith("fuzz_") and f.endswith(".cpp")}
    replay_dir = os.path.join(fuzz, "replay")
    folders = set(os.listdir(replay_dir)) if os.path.isdir(replay_dir) else set()
    problems += ["tests/fuzz/fuzz_%s.cpp is not registered with murmelo_fuzz_target" % n for n in sorted(files - registered)]
    problems += ["murmelo_fuzz_target(%s) has no tests/fuzz/fuzz_%s.cpp" % (n, n) for n in sorted(registered - files)]
    problems += ["tests/fuzz/replay/%s is not replayed with murmelo_fuzz_replay" % n for n in sorted(folders - replayed)]
    problems += ["murmelo_fuzz_replay(%s) is no registered fuzz target" % n for n in sorted(replayed - registered)]
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build, source = sys.argv[1], os.path.realpath(sys.argv[2])
    problems = registrations(source)
    clang = shutil.which("clang++")
    if not clang:
        for p in problems:
            print(p)
        print("clang++ is not installed")
        return 1 if problems else 77
    flags = flags_by_file(build, source)
    scanned, named = 0, []
    for path in sources(source):
        scanned += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            line = captures_a_binding(blanked(f.read()))
        if line:
            named.append((path, line))
    for path, line in named:
        cmd = [clang, "-fsyntax-only", "-w", *flags(os.path.realpath(path))]
        if path.endswith(".h"):
            cmd += ["-x", "c++"]
        r = subprocess.run(cmd + [path], cwd=build, capture_output=True, text=True)
        if r.returncode != 0:
            problems.append("clang++ refuses %s (a structured binding captured near line %d):\n%s"
                            % (os.path.relpath(path, source), line, r.stderr))
    for p in problems:
        print(p)
    print("scanned %d files, %d parsed with clang++, %d problems" % (scanned, len(named), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
