#!/usr/bin/env python3
"""A slowly leaking program: every 100 ms it builds and drops some short-lived
objects (as any program does) and keeps one 512-byte object for good in a list
that is never emptied: about 5 KB/s, 18 MB an hour."""
import time

kept = []
while True:
    scratch = [bytes(200) for _ in range(200)]
    del scratch
    kept.append(bytearray(512))
    time.sleep(0.1)
