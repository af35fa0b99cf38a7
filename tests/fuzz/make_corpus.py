#!/usr/bin/env python3
"""Writes the text, JSON and archive seeds of the fuzz targets into <corpus folder>/<target>/.
The sound and picture seeds come from orvo_fuzz_media_seeds (the framework's writers); the MP3
frames and the GIF are written here byte by byte. Usage: make_corpus.py <corpus folder>"""
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

root = sys.argv[1]


def put(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def js(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


# --- JSON answers read without a request -------------------------------------------------------
row = {"id": "kick-01", "file": "Drums/Kicks/Kick 01.wav", "title": "Kick 01", "category": "Drums",
       "bpm": 120, "key": "C#m", "seconds": 2, "tags": ["punchy", "one_shot"], "form": "oneshot",
       "previewURL": "/previews/kick-01.ogg", "peaksURL": "/peaks/kick-01.json", "index": 3}
pack = {"id": "NightDrums", "name": "Night Drums", "categories": ["Drums", "FX"], "format": "wav",
        "licence": "royalty-free", "coverURL": "https://example.com/c.png", "bannerURL": "/b.png",
        "downloadEndpoint": "/api/downloadPack?product=nightdrums", "releasedAt": "2025-03-07T10:00:00Z",
        "sampleCount": 2, "longestSeconds": 9, "samples": [row, dict(row, id="loop-02", form="loop", bpm="96")]}
put("json", "manifest.json", js({"ok": True, "data": {"products": [
    {"id": "braxo", "name": "Brisel BRAXO", "type": "plugin", "latestVersion": "1.4.2",
     "windowsInstallerURL": "/files/braxo-setup.exe", "sizeBytes": {"windows": 52428800},
     "compatibleWith": ["VST3", "aax", " au "], "storeChips": ["SYNTH"], "owned": True,
     "pluginCategory": {"id": "synths", "label": "Synths", "position": 1}},
    {"id": "", "name": "no id"}, 7, None]}}))
put("json", "version-row.json", js({"data": {"version": {"product": "orvo", "latest_version": "2.0.1",
    "windows_build_number": "0042", "mac_build_number": 3.5, "is_required_update": "yes",
    "windows_sha256": "AB" * 32, "windows_min_supported_version": "1.0"}}}))
put("json", "pack-directory.json", js({"data": {"packs": [pack, {"id": 5}, []]}}))
put("json", "blog-feed.json", js({"posts": [
    {"title": "Studio notes", "url": "https://example.com/p/1", "cover_url": "https://example.com/1.jpg",
     "published_at": "2025-03-07T09:00:00Z", "readingMinutes": 4},
    {"title": "Bad date", "url": "http://example.com/2", "publishedAt": "2025-13-40"}]}))
put("json", "peaks.json", js({"peaks": [0, 0.5, -1.5, "0.25", "1e400", "x", None, 1e308]}))
put("json", "nested.json", "[" * 200 + "]" * 200)
put("json", "not-json.txt", "<html>502 Bad Gateway</html>")

# --- answers read where they are requested ------------------------------------------------------
put("service_answers", "owned.json", js({"data": {"owned_products": [
    {"product_id": "BRAXO", "status": "active"}, {"product_id": "old", "status": "refunded"},
    {"product_id": 12}, "x"]}}))
put("service_answers", "ledger.json", js({"downloads": [
    {"product": "NightDrums", "sampleId": "kick-01", "firstDownloadedAt": "2025-01-01",
     "lastDownloadedAt": "2025-02-01", "downloadCount": "3"}, {"product": None}]}))
put("service_answers", "pack-samples.json", js({"data": {"samples": [row], "next": 2}}))
put("service_answers", "pack-samples-last.json", js({"samples": [row, row], "next": None}))

# --- files read back from disk ------------------------------------------------------------------
put("stored_files", "prefs.json", js({"intro_enabled": False, "volume": 0.8}))
put("stored_files", "favourites.json", js([{"id": "kick-01", "packId": "NightDrums", "addedAtMs": 1735000000000},
                                             {"id": "kick-01", "packId": "x"}, {"packId": "y"}, 3]))
put("stored_files", "manifest.json", js({"package": "Brisel Quinor", "version": "1.0.0", "files": {
    "package-info.json": {"bytes": 24, "sha256": hashlib.sha256(b'{"name":"Brisel Quinor"}').hexdigest()},
    "patchers/Quinor.amxd": {"bytes": 3, "sha256": "00"}, "../escape": {"bytes": 1}}}))
put("stored_files", "staging-record.json", js({"path": "/tmp/Quinor.amxd", "sha256": "a" * 64,
                                                 "createdFolders": ["/tmp/x", 4]}))

# --- text ---------------------------------------------------------------------------------------
put("redaction", "address.txt", "GET HTTPS://api.example.com/a?token=abc&x=1#code=99 done")
put("redaction", "json.txt", '{"token" : "x\\"y", "code": 123456, "access_token":"t", "sig":"s"}')
put("redaction", "bearer.txt", "Authorization: bearer  eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl and key_b64=QUJD")
put("redaction", "email.txt", "mail someone.name+tag@example.co.uk or @nobody or a@b")
put("redaction", "control.txt", "line\nforged [12:00:00] line\r\x1b[31m\x7f\u2028end\ttab")
put("deeplink", "auth.txt", "briselorvo://auth?code=abc%20def&state=s+1&error=")
put("deeplink", "upper.txt", "BriselOrvo://AUTH/?state=%ZZ&code=%E2%82%AC#frag")
put("deeplink", "other.txt", "briselorvo://store?code=x")
put("library_cfg", "good.cfg", '<?xml version="1.0"?>\n<Ableton><ContentLibrary><UserLibrary>'
    '<LibraryProject><ProjectPath Value="/tmp/Music" /><ProjectName Value="User Library" />'
    '</LibraryProject></UserLibrary></ContentLibrary></Ableton>\n')
put("library_cfg", "tilde.cfg", '<UserLibrary><ProjectPath Value="~root" /><ProjectName Value=".." /></UserLibrary>')
put("library_cfg", "nested.cfg", '<UserLibrary><ProjectPath Value="/"><ProjectPath Value="/tmp"/></ProjectPath>'
    '<ProjectName Value="tmp"/><ProjectName Value="~"/></UserLibrary>')

# --- archives -----------------------------------------------------------------------------------
def archive(entries, method=zipfile.ZIP_DEFLATED, comment=b"", force_zip64=False):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method) as z:
        z.comment = comment
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 0, 0, 0))
            info.compress_type = method
            if force_zip64:
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return b.getvalue()


sound = b"RIFF" + bytes(range(256)) * 2
kit = [("Kicks/", b""), ("Kicks/Kick 01.wav", sound), ("Loops/120/Pad Loop (120).wav", sound[::-1] * 2),
       ("Presets/Lead.SerumPreset", b"preset")]
for target in ("remote_zip", "zip_records"):
    put(target, "stored.zip", archive(kit, zipfile.ZIP_STORED))
    put(target, "deflated-comment.zip", archive(kit, comment=b"a comment PK\x05\x06 inside"))
    put(target, "zip64.zip", archive(kit[1:3], force_zip64=True))

info = {"name": "Brisel Quinor"}
info_bytes = json.dumps(info).encode()
files = {"package-info.json": info_bytes, "patchers/Quinor.amxd": b"ampf patch", "externals/bsorvik.mxe64": b"MZ engine"}
manifest = {"package": "Brisel Quinor", "version": "1.0.0",
            "files": {k: {"bytes": len(v), "sha256": hashlib.sha256(v).hexdigest()} for k, v in files.items()}}
package = [("Brisel Quinor/" + k, v) for k, v in files.items()]
package.append(("Brisel Quinor/SORVIK.manifest.json", json.dumps(manifest).encode()))
put("device_package", "package.zip", archive(package))
put("device_package", "escape.zip", archive([("Brisel Quinor/../../outside.txt", b"x"), ("Other/a", b"y")],
                                            zipfile.ZIP_STORED))

# Info-ZIP's own layout (extra fields, data descriptors from a stream).
with tempfile.TemporaryDirectory() as work:
    src = os.path.join(work, "Brisel Quinor")
    for k, v in list(files.items()) + [("SORVIK.manifest.json", json.dumps(manifest).encode())]:
        os.makedirs(os.path.dirname(os.path.join(src, k)), exist_ok=True)
        with open(os.path.join(src, k), "wb") as f:
            f.write(v)
    out = os.path.join(work, "info.zip")
    subprocess.run(["zip", "-q", "-r", "-X", out, "Brisel Quinor"], cwd=work, check=True)
    with open(out, "rb") as f:
        put("device_package", "info-zip.zip", f.read())
    kits = os.path.join(work, "kit")
    for name, data in kit:
        if name.endswith("/"):
            continue
        os.makedirs(os.path.dirname(os.path.join(kits, name)), exist_ok=True)
        with open(os.path.join(kits, name), "wb") as f:
            f.write(data)
    out = os.path.join(work, "kit.zip")
    subprocess.run(["zip", "-q", "-r", "-X", "-fd", out, "."], cwd=kits, check=True)
    with open(out, "rb") as f:
        data = f.read()
        put("remote_zip", "info-zip.zip", data)
        put("zip_records", "info-zip.zip", data)

# --- sounds and pictures written byte by byte ---------------------------------------------------
frame = bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes(417 - 4)   # MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
put("audio", "silence.mp3", frame * 4)
put("audio", "id3.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x0a" + bytes(10) + frame * 3)
put("picture", "pixel.gif", bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c"
                                           "00000000010001000002024401003b"))
