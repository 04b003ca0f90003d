#!/usr/bin/env python3
"""Writes a synthetic stream of the reader's output to standard output, for timing
vela_usage_report: event lines over a year, sixteen sources, a few dozen models
(one in eight unpriced), thousands of sessions, then a closing line.

    make_stream.py --size-mib 30 [--seed N] > stream.jsonl    # as cut at the output limit
    make_stream.py --events 1000000 --seed 2 > whole.jsonl     # a whole history, as with --no-limit

With --size-mib the stream stops where the reader's 30 MiB limit would (its
closing line says "truncated"); with --events it holds that many events, however
many bytes they take, and is whole. Streams of different seeds share no event id.
"""
import argparse
import hashlib
import random
import sys

SOURCES = ["opencode", "amp", "droid", "codebuff", "hermes", "pi", "goose", "openclaw", "kilo", "kimi", "qwen",
           "copilot", "gemini", "antigravity", "grok", "zcode"]
VERSION = "meterly-" + "0" * 40 + "-calculated"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=float, default=30)
    parser.add_argument("--events", type=int, help="this many events instead of --size-mib, a whole history")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    models = [f"model-{i}" for i in range(40)]
    limit = int(args.size_mib * (1 << 20))
    written = 0
    start = 1_735_689_600_000  # 2025-01-01
    out = sys.stdout
    events = {}
    count = 0
    while (count < args.events) if args.events is not None else (written < limit):
        count += 1
        tool = rng.choice(SOURCES)
        session = hashlib.sha256(f"{tool}{rng.randrange(5000)}".encode()).hexdigest()
        ident = hashlib.sha256(f"{args.seed}:{written}".encode()).hexdigest()
        ms = start + rng.randrange(365 * 86_400_000)
        secs, millis = divmod(ms, 1000)
        import datetime
        at = datetime.datetime.fromtimestamp(secs, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
        if millis:
            at += "." + f"{millis:03d}".rstrip("0")
        at += "Z"
        model = rng.choice(models)
        if model.endswith("7"):
            pricing = "null"
        else:
            pricing = ('{"cacheReadPerMillionMicros":null,"cacheWritePerMillionMicros":null,"costMicros":%d,'
                       '"currency":"USD","inputPerMillionMicros":null,"outputPerMillionMicros":null,'
                       '"source":"reported_estimate","version":"%s"}' % (rng.randrange(200_000), VERSION))
        line = ('{"at":"%s","cacheRead":%d,"cacheWrite":%d,"id":"%s","input":%d,"model":"%s","output":%d,'
                '"pricing":%s,"reasoning":0,"session":"%s","tool":"%s","type":"event"}\n' %
                (at, rng.randrange(1_000_000), rng.randrange(50_000), ident, rng.randrange(100_000), model,
                 rng.randrange(10_000), pricing, session, tool))
        out.write(line)
        written += len(line)
        events[tool] = events.get(tool, 0) + 1
    statuses = ",".join('{"events":%d,"skipped":0,"status":"ok","tool":"%s"}' % (events.get(s, 0), s)
                        for s in SOURCES)
    truncated = "false" if args.events is not None else "true"
    out.write('{"sources":[%s],"truncated":%s,"type":"status"}\n' % (statuses, truncated))


if __name__ == "__main__":
    main()
