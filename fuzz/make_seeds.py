#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the tests' own cases.

make_seeds.py OUT_DIR   writes OUT_DIR/<target>/<n> for every target.

The URL target takes the URL case files as they are; the other targets take
the string literals of their readers' tests, the ZIP target the archives
those tests are built with, and the minisign target a key and signature that Debian's
minisign makes here.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")

ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'"}


def literals_by_line(path):
    """The C++ string literals of a test file, as bytes, with their line numbers."""
    text = open(path, encoding="utf-8").read()
    found = []
    i = 0
    line = 1
    while i < len(text):
        c = text[i]
        if c == "\n":
            line += 1
        if text.startswith("//", i):
            i = text.find("\n", i)
            if i < 0:
                break
            continue
        if text.startswith('R"(', i):
            end = text.find(')"', i + 3)
            found.append((line, text[i + 3:end].encode()))
            line += text.count("\n", i, end)
            i = end + 2
            continue
        if c == "'" and i + 2 < len(text):  # a character literal, maybe '"'
            end = text.find("'", i + 2 if text[i + 1] == "\\" else i + 1)
            i = end + 1
            continue
        if c == '"':
            out = bytearray()
            i += 1
            while text[i] != '"':
                if text[i] == "\\":
                    k = text[i + 1]
                    if k == "x":
                        m = re.match(r"[0-9a-fA-F]{1,2}", text[i + 2:])
                        out.append(int(m.group(0), 16))
                        i += 2 + len(m.group(0))
                        continue
                    out += ESCAPES.get(k, k.encode())
                    i += 2
                    continue
                out += text[i].encode()
                i += 1
            found.append((line, bytes(out)))
        i += 1
    return found


def literals(*paths):
    return [value for path in paths for _, value in literals_by_line(os.path.join(TESTS, path))]


def url_seeds():
    seeds = []
    cases_dir = os.path.join(TESTS, "base", "url", "cases")
    for name in sorted(os.listdir(cases_dir)):
        if not name.endswith(".json"):
            continue
        for case in json.load(open(os.path.join(cases_dir, name), encoding="utf-8")):
            if not isinstance(case, dict) or "input" not in case:
                continue
            text = case["input"].encode("utf-8", "surrogatepass")
            base = case.get("base")
            seeds.append(text if base is None else base.encode("utf-8", "surrogatepass") + b"\0" + text)
    return seeds


def pattern_seeds():
    # The tables give each pattern beside the URL it is matched against.
    values = literals("base/url/url_pattern_test.cpp")
    return values + [a + b"\0" + b for a, b in zip(values, values[1:])]


def zip_seeds(work):
    # The archives the installer tests are built with, without the zero files
    # too large for a seed.
    folder = os.path.join(TESTS, "facilities", "updater")
    listing = os.path.join(work, "archives.txt")
    with open(os.path.join(folder, "test_archives.txt"), encoding="utf-8") as f, \
            open(listing, "w", encoding="utf-8") as out:
        for line in f:
            if not re.search(r"zeros:[^=]*=\d{7,}", line):
                out.write(line)
    archives = os.path.join(work, "archives")
    subprocess.run([sys.executable, os.path.join(folder, "make_test_archive.py"), listing, archives], check=True)
    return [open(os.path.join(archives, name), "rb").read() for name in sorted(os.listdir(archives))]


def minisign_seeds(work):
    import base64

    key = os.path.join(work, "seed")
    package = os.path.join(work, "package")
    with open(package, "wb") as f:
        f.write(b"package\n")
    subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key + ".key"], check=True,
                   stdout=subprocess.DEVNULL)
    seeds = []
    pub = base64.b64encode(open(key + ".pub", "rb").read())
    for flags in ([], ["-l"]):  # prehashed and legacy signatures
        subprocess.run(["minisign", "-S", "-s", key + ".key", "-m", package, "-x", package + ".sig"] + flags,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sig = base64.b64encode(open(package + ".sig", "rb").read())
        seeds += [pub + b"\0" + sig, sig]
    return seeds + literals("facilities/updater/signature_verifier_test.cpp")


def main():
    out = sys.argv[1]
    work = tempfile.mkdtemp(prefix="vindora-seeds-")
    try:
        corpora = {
            "url_fuzz": url_seeds(),
            "url_pattern_fuzz": pattern_seeds(),
            "release_document_fuzz": literals("facilities/updater/release_document_test.cpp"),
            "base64_fuzz": literals("base/base64/base64_test.cpp"),
            "minisign_fuzz": minisign_seeds(work),
            "store_text_fuzz": literals("facilities/store/settings_store_test.cpp"),
            "zip_extract_fuzz": zip_seeds(work),
            "version_response_fuzz": literals("core/server_probe_test.cpp"),
            "window_state_fuzz": literals("facilities/window_state/window_state_file_test.cpp"),
            "single_instance_message_fuzz": literals("platform/single_instance_message_test.cpp"),
        }
    finally:
        shutil.rmtree(work)
    for target, seeds in corpora.items():
        folder = os.path.join(out, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for n, seed in enumerate(dict.fromkeys(seeds)):
            with open(os.path.join(folder, "%04d" % n), "wb") as f:
                f.write(seed)
        print("%-30s %4d seeds" % (target, len(os.listdir(folder))))


if __name__ == "__main__":
    main()
