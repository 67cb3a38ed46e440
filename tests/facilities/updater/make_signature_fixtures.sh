#!/bin/sh
# Two key pairs, a package and its signatures, made with minisign for the
# signature tests: make_signature_fixtures.sh FOLDER
set -eu
mkdir -p "$1"
cd "$1"
for key in a b; do
  rm -f "$key.pub" "$key.key"
  minisign -G -W -p "$key.pub" -s "$key.key" < /dev/null > /dev/null
done
head -c 100000 /dev/urandom > package
head -c 1000 /dev/urandom > small-package
sign() {
  minisign -S $4 -s "$1.key" -m "$2" -x "$3" -t "$(printf 'timestamp:1700000000\tfile:package')" > /dev/null
}
sign a package a.minisig ""
sign a package a-legacy.minisig -l
sign a small-package a-small-legacy.minisig -l
sign b package b.minisig ""
