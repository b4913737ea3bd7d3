#!/usr/bin/env python3
"""Reads the built korvane-print.exe back: its manifest, version resource and icon group (with
wrestool and icotool from icoutils) and what it imports (MinGW objdump): a GUI-subsystem program
that needs no MinGW DLLs. Usage: resources_test.py EXE. Exit status 0 passed, 1 failed."""

import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}
SYSTEM_DLLS = {
    "kernel32.dll",
    "user32.dll",
    "gdi32.dll",
    "ole32.dll",
    "shell32.dll",
    "shlwapi.dll",
    "winhttp.dll",
    "ws2_32.dll",
    "mswsock.dll",
    "msvcrt.dll",
    "advapi32.dll",
    "oleaut32.dll",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resource(exe, kind):
    return subprocess.run(["wrestool", "--raw", "-x", "-t", str(kind), exe], capture_output=True, check=True).stdout


def check_manifest(exe):
    root = ET.fromstring(resource(exe, 24))
    identity = root.find(ASM1 + "assemblyIdentity")
    check(identity is not None and identity.get("version") == "1.0.0.0", "assembly version is not 1.0.0.0")
    level = root.find(f".//{ASM3}requestedExecutionLevel")
    check(
        level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false",
        "execution level is not asInvoker without UI access",
    )
    aware = root.find(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
    check(aware is not None and aware.text == "true", "dpiAware is not true")
    awareness = root.find(".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
    check(awareness is not None and awareness.text == "permonitorv2,system", "dpiAwareness is not permonitorv2,system")
    controls = [a for a in root.iter(ASM1 + "assemblyIdentity") if a.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0", "no Common Controls 6.0.0.0 dependency")
    ids = {os_.get("Id") for os_ in root.iter(COMPAT + "supportedOS")}
    check(ids == SUPPORTED_OS, f"supported systems are {sorted(ids)}")


def version_blocks(data, offset=0, end=None):
    """(key, value bytes, value type, children) of each VS_VERSIONINFO-style block."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end : key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6 : key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at : value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, kind, (data, children_at, offset + length)
        offset = (offset + length + 3) & ~3


def check_version(exe):
    data = resource(exe, 16)
    ((key, fixed, _, children),) = list(version_blocks(data))[:1]
    check(key == "VS_VERSION_INFO", "no VS_VERSION_INFO block")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "no fixed file information")
    check(
        (file_ms, file_ls) == (0x00010000, 0) and (product_ms, product_ls) == (0x00010000, 0),
        "binary file and product versions are not 1.0.0.0",
    )
    strings, translation = {}, None
    for name, _, _, (d, start, stop) in version_blocks(*children):
        for table, value, _, (d2, s2, e2) in version_blocks(d, start, stop):
            if name == "StringFileInfo":
                check(table == "000004b0", f"string table {table} is not language neutral, Unicode")
                for k, v, _, _ in version_blocks(d2, s2, e2):
                    strings[k] = v.decode("utf-16-le").rstrip("\0")
            elif name == "VarFileInfo" and table == "Translation":
                translation = struct.unpack("<HH", value[:4])
    expected = {
        "CompanyName": "岚朔物联",
        "FileDescription": "岚朔物联RFID标签打印程序",
        "FileVersion": "1.0.0.0",
        "ProductName": "岚朔物联RFID标签打印程序",
        "ProductVersion": "1.0.0",
    }
    check(strings == expected, f"version strings are {strings}")
    check(translation == (0x0000, 0x04B0), f"translation is {translation}")


def check_icons(exe):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["wrestool", "-x", "-t", "14", "-o", tmp, exe], check=True, capture_output=True)
        listing = subprocess.run(f"icotool -l {tmp}/*", shell=True, capture_output=True, text=True).stdout
    found = [(int(w), int(d)) for w, d in re.findall(r"--width=(\d+) .*--bit-depth=(\d+)", listing)]
    check(found == [(s, 32) for s in (256, 128, 64, 48, 32, 16)], f"icon group holds {found}")


def check_imports(exe):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True).stdout
    check(re.search(r"Subsystem\s+00000002\s+\(Windows GUI\)", dump) is not None, "not a GUI-subsystem program")
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
    check(
        dlls - SYSTEM_DLLS == {"webview2loader.dll"},
        f"imports beyond the system and the loader: {sorted(dlls - SYSTEM_DLLS)}",
    )


def main():
    exe = sys.argv[1]
    for step in (check_manifest, check_version, check_icons, check_imports):
        step(exe)
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
