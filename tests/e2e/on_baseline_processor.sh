#!/bin/sh
# Runs the end-to-end suite (the test binary and its arguments) with every
# reader run under qemu-user emulating a Westmere processor: no AVX, AVX2 or
# BMI, so the reader's scans take their SSE2 kernels and simdjson its SSE4.2
# one, and any instruction the baseline x86-64 build must not contain faults. CI
# installs qemu-user (scripts/setup-debian): there its absence is a failure,
# elsewhere the test is skipped.
qemu=$(command -v qemu-x86_64 || true)
if [ -z "$qemu" ]; then
    if [ -n "${CI:-}" ]; then
        echo "qemu-x86_64 is not installed (apt-get install qemu-user)" >&2
        exit 1
    fi
    echo "qemu-x86_64 is not installed: skipped"
    exit 77
fi
VELA_E2E_EMULATOR="$qemu -cpu Westmere" exec "$@"
