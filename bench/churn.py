#!/usr/bin/env python3
"""A program that churns memory without leaking: a cache of at most 64 entries
of random size (up to 256 KB) is filled and entries are replaced at random, and
bursts of temporary lists come and go; the amount held stays bounded."""
import random
import time

random.seed(7)
cache = {}
while True:
    key = random.randrange(64)
    cache[key] = bytearray(random.randrange(1024, 256 * 1024))
    if random.random() < 0.2:
        burst = [list(range(random.randrange(1000, 50000))) for _ in range(4)]
        del burst
    time.sleep(0.05)
