#!/usr/bin/env python3
"""Writes the ZIP archives for the installer tests.

make_test_archive.py LIST FOLDER
  LIST holds one archive a line: its name, then its entries (shell quoting);
  FOLDER receives NAME.zip for each.
Entries written by Python's zipfile module:
  file:NAME=TEXT     a file
  stored:NAME=TEXT   a file stored without compression
  repeat:NAME=N*TEXT a file of TEXT repeated N times
  zeros:NAME=SIZE    a file of SIZE zero bytes (compresses to almost nothing)
  dir:NAME           a folder entry
  link:NAME=TARGET   a symbolic link (Unix attributes), as other packers write it
Entries that make the whole archive with Info-ZIP's zip instead:
  infozip:NAME=TEXT  a file, packed with its folders (zip -r)
  encrypted:NAME=TEXT a file, packed with a password (zip -P)
  stdin:TEXT         the packer's input stream, named "-" (ZIP64, data descriptor)
"""
import os
import shlex
import stat
import subprocess
import sys
import tempfile
import zipfile

INFOZIP_KINDS = ("infozip", "encrypted", "stdin")


def write_with_zipfile(out, specs):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for spec in specs:
            kind, _, rest = spec.partition(":")
            name, _, text = rest.partition("=")
            if kind == "file":
                archive.writestr(name, text)
            elif kind == "stored":
                archive.writestr(name, text, compress_type=zipfile.ZIP_STORED)
            elif kind == "repeat":
                count, _, piece = text.partition("*")
                archive.writestr(name, piece * int(count))
            elif kind == "zeros":
                archive.writestr(name, bytes(int(text)))
            elif kind == "dir":
                archive.writestr(zipfile.ZipInfo(name.rstrip("/") + "/"), "")
            elif kind == "link":
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                archive.writestr(info, text)
            else:
                sys.exit("unknown entry " + spec)


def write_with_infozip(out, specs):
    out = os.path.abspath(out)
    with tempfile.TemporaryDirectory() as work:
        names, password, stream = [], [], None
        for spec in specs:
            kind, _, rest = spec.partition(":")
            if kind not in INFOZIP_KINDS:
                sys.exit("cannot mix with Info-ZIP entries: " + spec)
            if kind == "stdin":
                stream = rest.encode()
                continue
            name, _, text = rest.partition("=")
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            names.append(name)
            if kind == "encrypted":
                password = ["-P", "secret"]
        if stream is not None:
            subprocess.run(["zip", "-q", out, "-"], input=stream, check=True)
        else:
            subprocess.run(["zip", "-q", "-r", *password, out, *names], cwd=work, check=True)


def main():
    listing, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    with open(listing) as f:
        for line in f:
            words = shlex.split(line, comments=True)
            if not words:
                continue
            out = os.path.join(folder, words[0] + ".zip")
            if os.path.exists(out):
                os.remove(out)
            specs = words[1:]
            if any(s.partition(":")[0] in INFOZIP_KINDS for s in specs):
                write_with_infozip(out, specs)
            else:
                write_with_zipfile(out, specs)


main()
