#!/usr/bin/env python3
"""Runs the display's render check under a scratch HOME and checks what it printed and wrote.

Usage: hud_render_check.py <murmelo> <case>
  render       "--hud-render" with a folder: the one run that draws. Exit 0, every PASS line in order,
               no FAIL, files 0600 in a 0700 folder, PNGs of the printed size, odd and absent settings
               put back unchanged
The other cases ask which folder a command line picks, or whether the other verb runs the same check;
each blocks the folder it expects with a file, so the check stops at its folder step, before anything
is drawn, and the one FAIL line names the folder it picked:
  offscreen    "--hud-render-offscreen" with a folder runs the same check
  default      "--hud-render" alone picks "hud-render" in the working folder
  empty        "--hud-render ''" picks the default folder too
  both         "--hud-render A --hud-render-offscreen B": A is picked, B is never made
  file         the folder named is a file: one FAIL line naming it, exit 1, nothing drawn or written after it
  file-slash   the same, named with a trailing slash
Every case: whatever the verb prints ends with a line end.
"""
import json
import os
import re
import stat
import struct
import subprocess
import sys
import tempfile

murmelo, case = sys.argv[1], sys.argv[2]
problems = []


def expect(ok, what):
    if not ok:
        problems.append(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


KINDS = [
    ("caption", r"PASS hud-render/(light|dark)/(small|medium|large|badge|nometer)-0[1-5]-[a-z]+: (\d+)x(\d+), \d+ chars, contained -> (hud-\1-\2-0[1-5]-[a-z]+\.png)$", 50),
    ("compact", r"PASS hud-render/compact/((ribbon|orb)-(small|medium|large)-[a-z-]+): (\d+)x(\d+) -> (hud-compact-\1\.png)$", 36),
    ("compact-control", r"PASS hud-render/compact/negative-control: a cut-off message was caught$", 1),
    ("his-mic", r"PASS hud-render/his-mic: his measured speech draws bars \d+% of the pill \(loud fixture \d+%\), the room alone \d+%, in Deep navy at his size -> hud-hismic-speaking\.png$", 1),
    ("hands", r"PASS hud-render/((light|dark)-(small|medium|large)-\d\d-[a-z-]+|compact-(ribbon|orb)-(small|medium|large)-canceled): (\d+)x(\d+) -> (hud-\1\.png)$", 30),
    ("waves", r"PASS hud-render/(wave-(bars|wave|beads|aurora)-(flat|vertical)): (\d+)x(\d+)$", 8),
    ("sheet", r"PASS hud-render/waves-sheet: 10 looks side by side$", 1),
    ("baseline", r"PASS hud-render/negative-control-baseline: a correctly fitted long utterance is accepted$", 1),
    ("control", r"PASS hud-render/negative-control: showing the START of an utterance instead of its end was correctly caught$", 1),
]

# Odd and absent settings: the run must leave them exactly as stored.
SEEDED = {
    "hudStyle": {"type": "string", "value": "sparkly"},
    "hudShowsText": {"type": "bool", "value": False},
    "pillColor": {"type": "string", "value": "custom"},
    "pillColorHex": {"type": "string", "value": "not-a-colour"},
}
WATCHED = ["hudStyle", "hudSize", "hudShowsText", "hudShowsMeter", "pillColor", "pillColorHex"]

with tempfile.TemporaryDirectory() as scratch:
    home = os.path.join(scratch, "home")
    tmp = os.path.join(scratch, "tmp")
    work = os.path.join(scratch, "work")
    for d in (home, tmp, work):
        os.makedirs(d, mode=0o700)
    prefs_dir = os.path.join(home, "Library", "Preferences")
    os.makedirs(prefs_dir, mode=0o700)
    prefs = os.path.join(prefs_dir, "com.norvane.murmelo.json")
    with open(prefs, "w") as f:
        json.dump(SEEDED, f)

    out_dir = os.path.join(work, "renders")
    # The folder a blocked case expects, as the FAIL line names it.
    named = out_dir
    if case == "render":
        args = ["--hud-render", out_dir]
    elif case == "offscreen":
        args = ["--hud-render-offscreen", out_dir]
    elif case in ("default", "empty"):
        out_dir = os.path.join(work, "hud-render")
        named = "hud-render"
        args = ["--hud-render"] + ([""] if case == "empty" else [])
    elif case == "both":
        args = ["--hud-render", out_dir, "--hud-render-offscreen", os.path.join(work, "other")]
    elif case == "file":
        args = ["--hud-render", out_dir]
    elif case == "file-slash":
        named = out_dir + "/"
        args = ["--hud-render", named]
    else:
        sys.exit("unknown case " + case)
    if case != "render":
        with open(out_dir, "w") as f:
            f.write("not a folder")

    env = dict(os.environ, HOME=home, TMPDIR=tmp, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([murmelo] + args, cwd=work, env=env, capture_output=True, text=True)
    lines = run.stdout.splitlines()
    sys.stdout.write(run.stdout)

    with open(prefs) as f:
        after = json.load(f)
    for key in WATCHED:
        expect(after.get(key) == SEEDED.get(key), f"setting {key} was {SEEDED.get(key)} and is now {after.get(key)}")

    for stream, text in (("output", run.stdout), ("error output", run.stderr)):
        expect(not text or text.endswith("\n"), f"the {stream} does not end with a line end")

    if case != "render":
        expect(run.returncode == 1, f"exit status {run.returncode}, expected 1")
        folder_lines = [l for l in lines if l.startswith("FAIL hud-render/folder: ")]
        expect(len(folder_lines) == 1 and folder_lines[0].startswith(f"FAIL hud-render/folder: {named} is not a folder"),
               f"no one FAIL line names the folder {named}: {folder_lines}")
        after_fail = [l for l in lines if l.startswith(("PASS", "FAIL")) and not l.startswith("FAIL hud-render/folder: ")]
        expect(not after_fail, f"the run went on after the folder failed: {after_fail[:3]}")
        expect(sorted(os.listdir(work)) == [os.path.basename(out_dir)],
               f"something was written beside the folder: {os.listdir(work)}")
        with open(out_dir) as f:
            expect(f.read() == "not a folder", "the file in the folder's place was changed")
    else:
        expect(run.returncode == 0, f"exit status {run.returncode}, expected 0")
        fails = [l for l in lines if l.startswith("FAIL")]
        expect(not fails, f"FAIL lines: {fails[:5]}")
        expect(os.path.isdir(out_dir), f"{out_dir} was not made")
        expect(os.listdir(work) == ["renders"], f"written beside the folder: {os.listdir(work)}")
        if os.path.isdir(out_dir):
            expect(stat.S_IMODE(os.stat(out_dir).st_mode) == 0o700, "the folder is not 0700")
        # Every line of the run, in order, by kind.
        order = []
        counts = {k: 0 for k, _, _ in KINDS}
        for line in lines:
            for kind, pattern, _ in KINDS:
                m = re.match(pattern, line)
                if not m:
                    continue
                counts[kind] += 1
                if not order or order[-1] != kind:
                    order.append(kind)
                if kind in ("caption", "compact", "hands"):
                    name = m.groups()[-1]
                    w, h = int(m.groups()[-3]), int(m.groups()[-2])
                    path = os.path.join(out_dir, name)
                    size = png_size(path) if os.path.exists(path) else None
                    expect(size == (w, h), f"{name}: {size}, printed {w}x{h}")
                    if size:
                        expect(stat.S_IMODE(os.stat(path).st_mode) == 0o600, f"{name} is not 0600")
                elif kind == "waves":
                    name = "hud-" + m.group(1) + ".png"
                    w, h = int(m.group(4)), int(m.group(5))
                    path = os.path.join(out_dir, name)
                    size = png_size(path) if os.path.exists(path) else None
                    expect(size == (2 * w, 2 * h), f"{name}: {size}, printed {w}x{h} points")
                break
        for kind, _, n in KINDS:
            expect(counts[kind] == n, f"{counts[kind]} {kind} lines, expected {n}")
        expect(order == [k for k, _, _ in KINDS], f"lines out of order: {order}")
        sheet = os.path.join(out_dir, "hud-waves-sheet.png")
        size = png_size(sheet) if os.path.exists(sheet) else None
        expect(size is not None and size[0] == 1432, f"the contact sheet is {size}, expected 716 points wide at 2x")
        expect(os.path.exists(os.path.join(out_dir, "hud-hismic-speaking.png")), "hud-hismic-speaking.png missing")
        # The after-polish chip's five pictures and the what-changed panel's two render with the display.
        for name in ["hud-polish-chip-light.png", "hud-polish-chip-dark.png", "hud-polish-chip-tighten.png",
                     "hud-polish-chip-tighten-ask.png", "hud-polish-chip-tighten-ask-dark.png",
                     "polish-changes-light.png", "polish-changes-dark.png"]:
            path = os.path.join(out_dir, name)
            expect(os.path.exists(path) and png_size(path) is not None, f"{name} was not rendered")

for p in problems:
    print("hud-render check: " + p)
sys.exit(1 if problems else 0)
