#!/usr/bin/env python3
"""Prints the pointer's current cursor as the X server shows it, through the XFIXES extension by ctypes:
"WIDTH HEIGHT XHOT YHOT DIGEST NAME" (the digest of its pixels; NAME "-" when the cursor has none).
usage: cursor_image.py   (on the display of $DISPLAY)"""
import ctypes
import hashlib
import sys


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    x = ctypes.CDLL("libX11.so.6")
    fixes = ctypes.CDLL("libXfixes.so.3")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    image = fixes.XFixesGetCursorImage(display)
    if not image:
        sys.exit("no cursor image")
    c = image.contents
    count = c.width * c.height
    pixels = bytes(ctypes.cast(c.pixels, ctypes.POINTER(ctypes.c_ulong * count)).contents) if count else b""
    name = c.name.decode() if c.name else "-"
    print(c.width, c.height, c.xhot, c.yhot, hashlib.md5(pixels).hexdigest()[:12], name or "-")
    x.XCloseDisplay(display)


main()
