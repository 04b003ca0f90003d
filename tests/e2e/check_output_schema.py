#!/usr/bin/env python3
"""Checks the reader's output lines against docs/output.schema.json.

    check_output_schema.py SCHEMA e2e E2E_TESTS [GTEST_ARGS...]
        Runs the end-to-end test executable with VELA_E2E_CAPTURE_DIR set, so that
        the harness keeps the standard output of every reader run, and checks every
        line of every run. Then, for one line of each shape seen, checks that the
        schema rejects it with any one key removed, an extra key added, or any one
        value changed to another JSON type.

    check_output_schema.py SCHEMA runs FILE...
        Checks each FILE (or standard input for "-") as the whole standard output
        of one reader run that exited 0.

Besides the schema, every line must be exactly the compact form the reader
writes: valid UTF-8, keys in ascending order, no spaces, no duplicate keys, no
fractions or exponents. A run that exited 0 is event lines followed by one
closing line, ends with a newline, and its closing line counts, per source, as
many events as it has event lines. Exit status 0 when everything holds.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema
from jsonschema import Draft202012Validator


def _pattern(validator, pattern, instance, schema):
    # The schema's patterns mean ECMA-262 "$": the very end of the text. Python's
    # "$" also matches before a final newline, so it becomes "\Z" here.
    if not validator.is_type(instance, "string"):
        return
    python_pattern = pattern[:-1] + r"\Z" if pattern.endswith("$") and not pattern.endswith(r"\$") else pattern
    if not re.search(python_pattern, instance):
        yield jsonschema.ValidationError(f"{instance!r} does not match {pattern!r}")


StrictValidator = jsonschema.validators.extend(Draft202012Validator, {"pattern": _pattern})


class LineError(Exception):
    pass


def _no_fraction(text):
    raise LineError(f"a number with a fraction or an exponent: {text}")


def _no_constant(text):
    raise LineError(f"not a JSON number: {text}")


def _unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise LineError("a key appears twice in one object")
    return dict(pairs)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def parse_line(raw):
    """The object of one output line (bytes without its newline); LineError if
    the line is not exactly what the reader writes."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise LineError(f"not UTF-8: {e}") from None
    try:
        value = json.loads(text, parse_float=_no_fraction, parse_constant=_no_constant, object_pairs_hook=_unique_keys)
    except json.JSONDecodeError as e:
        raise LineError(f"not JSON: {e}") from None
    if compact(value) != text:
        raise LineError("not in compact form with sorted keys")
    return value


def schema_error(validator, value):
    error = jsonschema.exceptions.best_match(validator.iter_errors(value))
    if error is None:
        return None
    where = "/".join(str(p) for p in error.absolute_path)
    return f"{error.message} (at /{where})"


def check_run(validator, output, complete):
    """Errors of one run's standard output; `complete` for a run that exited 0.
    Also returns the parsed lines."""
    errors = []
    lines = output.split(b"\n")
    if lines[-1] != b"":
        if complete:
            errors.append("the output does not end with a newline")
        lines = lines[:-1]  # a run that failed may stop inside a line
    else:
        lines = lines[:-1]
    values = []
    for number, raw in enumerate(lines, 1):
        shown = raw[:300].decode("utf-8", "replace")
        try:
            value = parse_line(raw)
        except LineError as e:
            errors.append(f"line {number}: {e}: {shown}")
            continue
        problem = schema_error(validator, value)
        if problem:
            errors.append(f"line {number}: {problem}: {shown}")
            continue
        values.append(value)
    if complete and not errors:
        if not values:
            errors.append("no closing line")
        elif values[-1]["type"] != "status":
            errors.append("the last line is not the closing line")
        elif any(v["type"] != "event" for v in values[:-1]):
            errors.append("a closing line before the last line")
        else:
            written = {}
            for v in values[:-1]:
                written[v["tool"]] = written.get(v["tool"], 0) + 1
            counted = {}
            for s in values[-1]["sources"]:
                counted[s["tool"]] = counted.get(s["tool"], 0) + s["events"]
            if {t: n for t, n in counted.items() if n} != written:
                errors.append(f"event lines per source {written} differ from the closing line's counts {counted}")
    return errors, values


def shape(value, key=None):
    """What decides which rules of the schema apply to a line: its keys, the
    types of its values, and the values the schema's conditions look at."""
    if isinstance(value, dict):
        return tuple((k, shape(v, k)) for k, v in sorted(value.items()))
    if isinstance(value, list):
        return tuple(shape(v) for v in value)
    if isinstance(value, str):
        return value if key in ("tool", "status", "type") else "string"
    if isinstance(value, bool) or value is None:
        return value
    return "zero" if value == 0 else "integer"


def other_type(value):
    if isinstance(value, bool):
        return str(value).lower()
    if isinstance(value, str):
        return 7
    if isinstance(value, int):
        return str(value)
    if value is None:
        return 0
    if isinstance(value, dict):
        return []
    return {}


def mutants(value):
    """(description, line) for every single-key change of every object in `value`."""
    if isinstance(value, list):
        for i, item in enumerate(value):
            for what, changed in mutants(item):
                yield f"[{i}]{what}", value[:i] + [changed] + value[i + 1 :]
        return
    if not isinstance(value, dict):
        return
    yield "with the key 'extra' added", {**value, "extra": 0}
    for key in value:
        yield f"without '{key}'", {k: v for k, v in value.items() if k != key}
        yield f"with '{key}' of another type", {**value, key: other_type(value[key])}
        for what, changed in mutants(value[key]):
            yield f".{key}{what}", {**value, key: changed}


def check_rejections(validator, values):
    errors = []
    seen = set()
    for value in values:
        s = shape(value)
        if s in seen:
            continue
        seen.add(s)
        for what, changed in mutants(value):
            if validator.is_valid(changed):
                errors.append(f"the schema accepts a line {what}: {compact(changed)[:300]}")
    return errors, len(seen)


def run_e2e(validator, binary, gtest_args):
    with tempfile.TemporaryDirectory(prefix="vela-e2e-capture-") as capture:
        env = dict(os.environ, VELA_E2E_CAPTURE_DIR=capture)
        tests = subprocess.run([binary, "--gtest_brief=1", *gtest_args], env=env)
        errors = []
        if tests.returncode != 0:
            errors.append(f"{binary} did not pass (exit {tests.returncode}); the outputs it left were still checked")
        runs = sorted(Path(capture).glob("*.run"))
        all_values = []
        counted_lines = 0
        for about_path in runs:
            test, exit_code, *args = about_path.read_text(errors="replace").split("\n")[:-1]
            output = about_path.with_suffix(".out").read_bytes()
            run_errors, values = check_run(validator, output, exit_code == "0")
            counted_lines += output.count(b"\n")
            all_values += values
            for e in run_errors:
                errors.append(f"{test} (exit {exit_code}, arguments {args}): {e}")
        complete = sum(1 for p in runs if p.read_text(errors="replace").split("\n")[1] == "0")
        if complete == 0:
            errors.append("no reader run of the end-to-end tests exited 0")
        rejection_errors, shapes = check_rejections(validator, all_values)
        errors += rejection_errors
        print(
            f"checked {counted_lines} lines of {len(runs)} reader runs ({complete} complete) against the schema; "
            f"{shapes} line shapes rejected with any key removed, added or retyped"
        )
        return errors


def main(argv):
    if len(argv) < 4 or argv[2] not in ("e2e", "runs"):
        print(__doc__, file=sys.stderr)
        return 2
    schema = json.loads(Path(argv[1]).read_text())
    Draft202012Validator.check_schema(schema)
    validator = StrictValidator(schema)
    if argv[2] == "e2e":
        errors = run_e2e(validator, argv[3], argv[4:])
    else:
        errors = []
        for name in argv[3:]:
            output = sys.stdin.buffer.read() if name == "-" else Path(name).read_bytes()
            run_errors, values = check_run(validator, output, True)
            errors += [f"{name}: {e}" for e in run_errors]
            print(f"{name}: {len(values)} lines match the schema")
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
