#!/usr/bin/env python3
"""clang's thread-safety analysis over every production file of a built tree that can meet an
annotated lock: an access that breaks the annotated locking is an error.

    check_thread_safety.py <built tree> [-j N]

The analysis is part of clang's front end, so each file is only checked (-fsyntax-only) with
the command the tree compiles it with. A file whose headers (from the tree's dependency log)
do not include the annotations header cannot break an annotated lock and is skipped. A file
checked clean is remembered by a hash of its command and of the text of every file it reads,
so an unchanged file is not checked again.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

ANNOTATIONS = "platform/thread_annotations.h"


def deps_by_object(tree):
    out = subprocess.run(["ninja", "-C", tree, "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":")[0]
            deps[current] = []
        elif current and line.strip():
            deps[current].append(line.strip())
    return deps


def clang_command(entry):
    args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out, skip = ["clang++" if args[0].endswith("++") else "clang"], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MT", "-MF"):
            skip = True
            continue
        if a in ("-MD", "-c"):
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-Wthread-safety", "-Wno-unknown-warning-option"]


def fingerprint(command, files, directory):
    h = hashlib.sha256("\0".join(command).encode())
    for f in files:
        path = f if os.path.isabs(f) else os.path.join(directory, f)
        try:
            with open(path, "rb") as fh:
                h.update(fh.read())
        except OSError:
            h.update(b"missing:" + f.encode())
    return h.hexdigest()


def main():
    tree = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[sys.argv.index("-j") + 1]) if "-j" in sys.argv else os.cpu_count()
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                         "tesk-thread-safety")
    os.makedirs(cache, exist_ok=True)
    deps = deps_by_object(tree)
    entries = json.load(open(os.path.join(tree, "compile_commands.json")))
    work = []
    for e in entries:
        # Production files: tests hold the locks through unannotated standard guards.
        if not e["file"].endswith((".cpp", ".cc")) or \
                any(f"/{d}/" in e["file"] for d in ("tests", "bench", "testing", "fuzz")):
            continue
        obj = e.get("output") or shlex.split(e["command"])[shlex.split(e["command"]).index("-o") + 1]
        headers = deps.get(obj)
        command = clang_command(e)
        if headers is None:
            # Not in the log (built before the log was kept): checked, and not remembered.
            work.append((e, command, None))
            continue
        if not any(h.endswith(ANNOTATIONS) for h in headers):
            continue
        key = fingerprint(command, headers, e["directory"])
        if os.path.exists(os.path.join(cache, key)):
            continue
        work.append((e, command, key))
    print(f"thread safety: {len(work)} files to check", flush=True)

    def check(item):
        e, command, key = item
        r = subprocess.run(command, cwd=e["directory"], capture_output=True, text=True)
        if r.returncode == 0 and key:
            open(os.path.join(cache, key), "w").close()
        return e["file"], r.returncode, r.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, code, err in pool.map(check, work):
            if code:
                failed += 1
                print(f"--- {path}\n{err}", flush=True)
    if failed:
        sys.exit(f"thread safety: {failed} files break the annotated locking")
    print("thread safety: every file that can meet an annotated lock keeps its rules")


if __name__ == "__main__":
    main()
