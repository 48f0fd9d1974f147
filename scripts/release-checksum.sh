#!/usr/bin/env bash
# Writes the SHA-256 of the packaged libpesagemabate.so (the file a plant installs, stripped as
# packaged) into the README's release notes, one line per version; `pesagem audit id` on the
# installed station must print the same. Usage: release-checksum.sh PACKAGE.deb VERSION README
set -euo pipefail
deb=$1
version=$2
readme=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir"
sum=$(sha256sum "$dir/usr/lib/libpesagemabate.so" | cut -d' ' -f1)
line="- $version: \`libpesagemabate.so\` SHA-256 \`$sum\`"
python3 - "$readme" "$version" "$line" <<'PY'
import sys
path, version, line = sys.argv[1:]
text = open(path, encoding="utf-8").read()
head = "## Release notes\n"
if head not in text:
    text = text.rstrip("\n") + "\n\n" + head + "\nThe SHA-256 of each release's library, written by `./run package`:\n\n"
start = text.index(head) + len(head)
end = text.find("\n## ", start)
end = len(text) if end < 0 else end + 1
section = text[start:end].split("\n")
prefix = f"- {version}: "
kept = section
while kept and kept[-1] == "":
    kept.pop()
if any(l.startswith(prefix) for l in kept):
    kept = [line if l.startswith(prefix) else l for l in kept]
else:
    if kept and not kept[-1].startswith("- "):
        kept.append("")
    kept.append(line)
text = text[:start] + "\n".join(kept) + "\n" + ("\n" if end < len(text) else "") + text[end:]
open(path, "w", encoding="utf-8").write(text)
PY
echo "$line"
