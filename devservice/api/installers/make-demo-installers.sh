#!/usr/bin/env bash
# Builds the stand-in's installers: one small Windows program per product, cross-compiled and signed
# with code-signing certificates of a test CA made here. The CA is made fresh in the build tree and
# never leaves it; "ca.crt" is the trust bundle a demo run checks against.
#   make-demo-installers.sh <source.c> <output folder> <maker products...> -- <other-signer products...>
set -euo pipefail

source_file="$1"; out="$2"; shift 2
maker=(); other=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do maker+=("$1"); shift; done
if [ "$#" -gt 0 ]; then shift; other=("$@"); fi

cc="$(command -v x86_64-w64-mingw32-gcc || true)"
if [ -z "$cc" ]; then
    echo "make-demo-installers: x86_64-w64-mingw32-gcc is missing (scripts/setup installs gcc-mingw-w64-x86-64)" >&2
    exit 1
fi

work="$out/.work"
rm -rf "$work"
mkdir -p "$out" "$work"

quiet() { "$@" >/dev/null 2>&1 || { echo "make-demo-installers: failed: $*" >&2; "$@" >&2 || true; exit 1; }; }

# The CA and two signers: the maker's certificate (the name the program expects) and another company's.
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$out/ca.crt" -days 3650 \
    -subj "/CN=Orvo Demo Test Root" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/ext.cnf"
for who in maker other; do
    subject="/CN=Dorvane/O=Dorvane"
    if [ "$who" = other ]; then subject="/CN=Another Maker/O=Another Maker"; fi
    quiet openssl req -newkey rsa:2048 -nodes -keyout "$work/$who.key" -out "$work/$who.csr" -subj "$subject"
    quiet openssl x509 -req -in "$work/$who.csr" -CA "$out/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -CAserial "$work/ca.srl" \
        -out "$work/$who.crt" -days 3650 -extfile "$work/ext.cnf"
done

build_one() {
    local product="$1" who="$2" target="$3"
    quiet "$cc" -Os -s -mwindows -DORVO_DEMO_PRODUCT="\"$product\"" -o "$work/${product// /_}.exe" "$source_file"
    rm -f "$out/$target"
    quiet osslsigncode sign -certs "$work/$who.crt" -key "$work/$who.key" -n "$product demo" \
        -in "$work/${product// /_}.exe" -out "$out/$target"
}

for product in "${maker[@]}"; do build_one "$product" maker "$product-setup.exe"; done
for product in "${other[@]}"; do build_one "$product" other "$product-setup.exe"; done
# The Max for Live device's engine, signed by the maker like the real one.
build_one "Quinor engine" maker bsorvik.mxe64

# The keys stay behind only in the build tree's work folder; nothing signs after this run.
rm -f "$work"/*.key
touch "$out/stamp"
