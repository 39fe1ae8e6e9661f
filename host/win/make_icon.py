#!/usr/bin/env python3
"""Writes host/win/pendrix.ico, the icon group of the Windows executable, from the application icon
that the tray shows (assets/images/icon/app_icon.png, 256 x 256): one image, the PNG stored as it is
inside the ICO container, as the tray's own icon files are. Run it again after the PNG changes; the
Windows code test compares the executable's icon with the PNG."""

import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCE = ROOT / "assets" / "images" / "icon" / "app_icon.png"
TARGET = ROOT / "host" / "win" / "pendrix.ico"


def main() -> int:
    png = SOURCE.read_bytes()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        print(f"{SOURCE} is not a PNG file", file=sys.stderr)
        return 1
    width, height = struct.unpack(">II", png[16:24])
    if (width, height) != (256, 256):
        print(f"{SOURCE} is {width} x {height}; the icon needs 256 x 256", file=sys.stderr)
        return 1
    # ICONDIR: reserved, type 1 (icon), one image; ICONDIRENTRY: width and height 0 (256), no
    # palette, reserved, 1 plane, 32 bits per pixel, the size of the PNG, and its offset 22.
    header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 22)
    TARGET.write_bytes(header + png)
    print(f"wrote {TARGET} ({len(header) + len(png)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
