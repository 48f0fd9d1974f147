#!/bin/sh
# The Debian package as a plant installs it: made with CPack, it holds the library and pesagem;
# unpacked with dpkg-deb -x, its pesagem prints the version, creates a plant database and opens
# the weighing window (offscreen) through the unpacked library, not the build tree's; and its
# demo plays a scripted shift from an empty folder with no settings at all.
set -eu
build=$1
version=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" QT_QPA_PLATFORM=offscreen PESAGEM_ROLE_PASSWORD=package-test
unset PESAGEM_LIB PESAGEM_SETTINGS

cpack --config "$build/CPackConfig.cmake" -B "$dir/package" >"$dir/cpack.log" 2>&1 ||
  { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/pesagem_"$version"_*.deb)
dpkg-deb -c "$deb" >"$dir/contents"
for f in ./usr/bin/pesagem ./usr/lib/libpesagemabate.so ./usr/share/pesagem/schema.sql \
         ./usr/share/pesagem/pesagem.ini.example ./usr/share/doc/pesagem/README.md \
         ./usr/share/man/man1/pesagem.1.gz ./usr/share/doc/pesagem/copyright; do
  grep -q " $f\$" "$dir/contents" || { echo "package lacks $f"; cat "$dir/contents"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libqt6' || { echo "no Qt dependency found"; exit 1; }

dpkg-deb -x "$deb" "$dir/root"
pesagem="$dir/root/usr/bin/pesagem"
[ "$("$pesagem" --version | head -n 1)" = "pesagem $version" ]
# The identification is read from the installed library's own file.
sum=$(sha256sum "$dir/root/usr/lib/libpesagemabate.so" | cut -d' ' -f1)
"$pesagem" --version | grep -q "(sha256 $sum)" || { echo "--version does not identify the library"; exit 1; }
"$pesagem" audit id | grep -q "^sha256 *$sum\$" || { echo "audit id does not identify the library"; exit 1; }
cd "$dir"
"$pesagem" db init plant.db
"$pesagem" db seed plant.db --animals 10 >/dev/null
LD_DEBUG=files "$pesagem" station --db plant.db --screenshot window.png >"$dir/station.log" 2>&1 ||
  { cat "$dir/station.log"; exit 1; }
[ -s window.png ] || { echo "no screenshot"; cat "$dir/station.log"; exit 1; }
grep -q "file=$dir/root/usr/lib/libpesagemabate.so" "$dir/station.log" ||
  { echo "the station did not load the unpacked library"; grep libpesagemabate "$dir/station.log"; exit 1; }

# The demo from an empty folder, without a role password anywhere: it makes its own, keeps it in
# its folder's settings file (readable by this account only) and never prints it.
mkdir "$dir/empty" && cd "$dir/empty"
env -u PESAGEM_ROLE_PASSWORD -u PESAGEM_ECOTRACE_PASSWORD \
  "$pesagem" demo --script --halves 1 --animals 10 >"$dir/demo.log" 2>&1 ||
  { cat "$dir/demo.log"; exit 1; }
[ "$(stat -c %a demo-out/pesagem.ini)" = 600 ] || { echo "demo settings not private"; exit 1; }
secret=$(sed -n 's/^role_password=//p' demo-out/pesagem.ini)
[ -n "$secret" ] || { echo "the demo kept no role password"; exit 1; }
if grep -rqF "$secret" "$dir/demo.log" demo-out --exclude=pesagem.ini; then
  echo "the demo's role password was written out"; exit 1
fi
echo "package $deb: version, db init, the station's window and the demo from the unpacked tree"
