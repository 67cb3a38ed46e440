#!/usr/bin/env python3
"""Writes ZIP archives for the installer tests, several in one run.

make_test_archive.py OUT ENTRY... [-- OUT ENTRY...]...
  file:NAME=TEXT   a file
  zeros:NAME=SIZE  a file of SIZE zero bytes (compresses to almost nothing)
  dir:NAME         a folder entry
  link:NAME=TARGET a symbolic link (Unix attributes), as other packers write it
"""
import stat
import sys


def write(out, specs):
    import zipfile

    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for spec in specs:
            kind, _, rest = spec.partition(":")
            name, _, text = rest.partition("=")
            if kind == "file":
                archive.writestr(name, text)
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


group = []
for arg in sys.argv[1:] + ["--"]:
    if arg == "--":
        if group:
            write(group[0], group[1:])
        group = []
    else:
        group.append(arg)
