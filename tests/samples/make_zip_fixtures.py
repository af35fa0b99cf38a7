#!/usr/bin/env python3
"""Builds the zip archives the archive reader is tested against, with tools we did not write
(Info-ZIP's zip, Python's zipfile), plus a few byte patches where no tool makes the case.
Usage: make_zip_fixtures.py <output folder>"""
import math, os, shutil, struct, subprocess, sys, zipfile

out = sys.argv[1]
src = os.path.join(out, "src")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(src)

def wav(seconds_frames, freq):
    frames = bytearray()
    for i in range(seconds_frames):
        frames += struct.pack("<h", int(12000 * math.sin(i * freq / 44100.0 * 2 * math.pi)) + (i * 7919) % 97)
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16)
    return header + b"data" + struct.pack("<I", len(frames)) + bytes(frames)

sounds = {
    "Kicks/Kick 01.wav": wav(9000, 55),
    "Loops/120/Pad Loop (120).wav": wav(150000, 220),
    "Presets/Lead.SerumPreset": os.urandom(3000),
}
for name, data in sounds.items():
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def info_zip(name, *flags):
    subprocess.run(["zip", "-q", "-r", *flags, os.path.join(out, name), "Kicks", "Loops", "Presets"], cwd=src, check=True)

info_zip("info_zip.zip")
info_zip("info_zip64.zip", "-fz")

def py_zip(name, compression, comment=b""):
    with zipfile.ZipFile(os.path.join(out, name), "w", compression) as z:
        z.writestr("Kicks/", b"")
        for n, data in sounds.items():
            z.writestr(n, data)
        z.comment = comment
    return os.path.join(out, name)

py_zip("py_stored.zip", zipfile.ZIP_STORED)
py_zip("py_deflated_comment.zip", zipfile.ZIP_DEFLATED, b"c" * 65535)

# Info-ZIP stores a file name's bytes as they are: a Latin-1 name on disk is not UTF-8 in the archive.
names = os.path.join(out, "names_src")
os.makedirs(os.path.join(names, "Kicks"))
with open(os.path.join(names.encode(), b"Kicks", b"Kick \xe9.wav"), "wb") as f:
    f.write(sounds["Kicks/Kick 01.wav"])
subprocess.run(["zip", "-q", "-r", os.path.join(out, "info_zip_names.zip"), "Kicks"], cwd=names, check=True)

def central_headers(data):
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        yield at, data[at + 46: at + 46 + name_len].decode("latin-1")
        nxt = at + 46 + name_len + extra_len + comment_len
        at = nxt if data[nxt:nxt + 4] == b"PK\x01\x02" else -1

def patched(source, target, patch):
    data = bytearray(open(source, "rb").read())
    patch(data)
    open(os.path.join(out, target), "wb").write(data)

def no_locator(d):
    at = d.rfind(b"PK\x06\x07")
    d[at:at + 4] = b"XX\x00\x00"
patched(os.path.join(out, "info_zip64.zip"), "zip64_no_locator.zip", no_locator)

def encrypt_two(d):
    for at, name in central_headers(bytes(d)):
        if name in ("Kicks/Kick 01.wav", "Presets/Lead.SerumPreset"):
            flags, = struct.unpack_from("<H", d, at + 8)
            struct.pack_into("<H", d, at + 8, flags | 1)
patched(os.path.join(out, "py_stored.zip"), "encrypted.zip", encrypt_two)

def wrong_crc(d):
    for at, name in central_headers(bytes(d)):
        if name == "Kicks/Kick 01.wav":
            crc, = struct.unpack_from("<I", d, at + 16)
            struct.pack_into("<I", d, at + 16, crc ^ 0x5a5a)
patched(os.path.join(out, "py_deflated_comment.zip"), "bad_crc.zip", wrong_crc)

def huge(d):
    for at, name in central_headers(bytes(d)):
        if name == "Loops/120/Pad Loop (120).wav":
            struct.pack_into("<I", d, at + 24, 0xFFFFFFFE)
patched(os.path.join(out, "py_deflated_comment.zip"), "huge_size.zip", huge)
