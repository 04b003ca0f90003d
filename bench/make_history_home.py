#!/usr/bin/env python3
"""Writes a home directory holding a heavy user's whole history in three
sources: Qwen chat files, Kimi wire files and Gemini chat files, 1,000 calls a
file, each call one event of the reader's output. The same arguments always
give the same bytes.

    bench/make_history_home.py --out DIR [--qwen 600000] [--kimi 250000] [--gemini 150000]

DIR must not exist, or be empty.
"""

import argparse
import os
import random
import sys

PER_FILE = 1000


def iso(minute):
    """A time a minute apart for every call, from 2024-01-01 on (years of history)."""
    day, rest = divmod(minute, 1440)
    year = 2024 + day // 336
    month = 1 + day % 336 // 28
    return "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" % (year, month, 1 + day % 28, rest // 60, rest % 60,
                                                   minute * 7 % 60, minute * 13 % 1000)


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write("".join(lines))


def qwen(home, count, rng):
    for f in range((count + PER_FILE - 1) // PER_FILE):
        session = "%032x" % rng.getrandbits(128)
        lines = []
        for i in range(min(PER_FILE, count - f * PER_FILE)):
            minute = f * PER_FILE + i
            prompt, output = rng.randrange(2000, 90000), rng.randrange(50, 4000)
            lines.append('{"type":"user","timestamp":"%s","sessionId":"%s","message":{"parts":[{"text":"next step"}]}}\n'
                         % (iso(minute), session))
            lines.append('{"type":"assistant","timestamp":"%s","sessionId":"%s","model":"qwen3-coder-plus",'
                         '"usageMetadata":{"promptTokenCount":%d,"candidatesTokenCount":%d,'
                         '"cachedContentTokenCount":%d,"totalTokenCount":%d}}\n'
                         % (iso(minute), session, prompt, output, prompt // 2, prompt + output))
        write(os.path.join(home, ".qwen/projects/p%d/chats/%s.jsonl" % (f % 40, session)), lines)


def kimi(home, count, rng):
    for f in range((count + PER_FILE - 1) // PER_FILE):
        lines = []
        for i in range(min(PER_FILE, count - f * PER_FILE)):
            minute = f * PER_FILE + i
            lines.append('{"timestamp":%d.%03d,"message":{"type":"StatusUpdate","payload":{"message_id":"chatcmpl-%024x",'
                         '"token_usage":{"input_other":%d,"output":%d,"input_cache_read":%d,"input_cache_creation":0}}}}\n'
                         % (1704067200 + minute * 60, i % 1000, rng.getrandbits(96), rng.randrange(100, 9000),
                            rng.randrange(20, 3000), rng.randrange(0, 60000)))
        write(os.path.join(home, ".kimi/sessions/ws%d/%032x/wire.jsonl" % (f % 20, rng.getrandbits(128))), lines)


def gemini(home, count, rng):
    for f in range((count + PER_FILE - 1) // PER_FILE):
        session = "%08x-%04x-4%03x-8%03x-%012x" % (rng.getrandbits(32), rng.getrandbits(16), rng.getrandbits(12),
                                                  rng.getrandbits(12), rng.getrandbits(48))
        lines = ['{"sessionId":"%s","projectHash":"p%d","startTime":"%s","lastUpdated":"%s","kind":"main"}\n'
                 % (session, f % 30, iso(f * PER_FILE), iso(f * PER_FILE))]
        for i in range(min(PER_FILE, count - f * PER_FILE)):
            minute = f * PER_FILE + i
            prompt = rng.randrange(5000, 120000)
            lines.append('{"id":"u-%d","timestamp":"%s","type":"user","content":"go on"}\n' % (i, iso(minute)))
            lines.append('{"id":"g-%d-%08x","timestamp":"%s","type":"gemini","model":"gemini-2.5-pro","content":"done",'
                         '"tokens":{"input":%d,"output":%d,"cached":%d,"thoughts":%d,"tool":0,"total":%d}}\n'
                         % (i, rng.getrandbits(32), iso(minute), prompt, rng.randrange(20, 3000), prompt // 3,
                            rng.randrange(0, 800), prompt + 3800))
        write(os.path.join(home, ".gemini/tmp/p%d/chats/session-%s.jsonl" % (f % 30, session)), lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--qwen", type=int, default=600000)
    parser.add_argument("--kimi", type=int, default=250000)
    parser.add_argument("--gemini", type=int, default=150000)
    args = parser.parse_args()
    if os.path.exists(args.out) and os.listdir(args.out):
        sys.exit("make_history_home: %s is not empty" % args.out)
    rng = random.Random(1)
    qwen(args.out, args.qwen, rng)
    kimi(args.out, args.kimi, rng)
    gemini(args.out, args.gemini, rng)


if __name__ == "__main__":
    main()
