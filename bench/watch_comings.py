#!/usr/bin/env python3
"""One tessivo-watch --name X --all over processes of the name that come and
go, 20 a second, each living 1 to 3 s (a copy of memory_child, idle): every
few seconds the watcher's descriptors, its resident memory and the
tessivo_target_up series in its metrics file, and how many processes it
watched; at the end, once they have all ended, the same again.
Usage: bench/watch_comings.py <tessivo-watch> <memory_child> <seconds> <out folder>"""
import os
import random
import shutil
import subprocess
import sys
import time

watcher, memory_child, seconds, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
program = os.path.join(out, "tessivo-comer")
shutil.copy(memory_child, program)
watch = subprocess.Popen([watcher, "--name", "tessivo-comer", "--all", "-i", "200", "--quiet",
                          "--log-dir", out + "/log", "--csv", out + "/run.csv", "--metrics", out + "/m.prom"],
                         stdout=subprocess.DEVNULL, stderr=open(out + "/err.txt", "w"))


def figures():
    descriptors = len(os.listdir(f"/proc/{watch.pid}/fd"))
    with open(f"/proc/{watch.pid}/status") as status:
        rss = next(line.split()[1] for line in status if line.startswith("VmRSS"))
    series = 0
    if os.path.exists(out + "/m.prom"):
        with open(out + "/m.prom") as metrics:
            series = sum(1 for line in metrics if line.startswith("tessivo_target_up"))
    return f"{descriptors:5d} descriptors, {int(rss):6d} KB resident, {series:3d} target_up series"


time.sleep(0.5)
print(f"before:     {figures()}", flush=True)
random.seed(1)
living = []
start = time.time()
next_start = start
shown = start
started = 0
while time.time() - start < seconds:
    now = time.time()
    if now >= next_start:
        living.append((now + random.uniform(1, 3), subprocess.Popen([program, "0"], stdout=subprocess.DEVNULL)))
        started += 1
        next_start += 0.05
    for ends, process in [item for item in living if item[0] <= now]:
        process.kill()
        process.wait()
        living.remove((ends, process))
    if now - shown >= 10:
        shown = now
        print(f"{now - start:5.0f} s:    {figures()}, {len(living)} living", flush=True)
    time.sleep(0.005)
for _, process in living:
    process.kill()
    process.wait()
time.sleep(3)
print(f"all ended: {figures()}; {started} started", flush=True)
watch.terminate()
watch.wait()
with open(out + "/err.txt") as err:
    text = err.read()
print(f"watched {text.count('tessivo-watch: watching process ')}, "
      f"summaries {text.count('tessivo-watch: watched process ')}, logs {len(os.listdir(out + '/log'))}")
