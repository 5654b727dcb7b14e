#!/usr/bin/env python3
# Reads a CSV file with Python's own csv module, a parser independent of the one under test, and
# prints what it found as JSON: whether the file began with a UTF-8 byte-order mark, and its records.
# strict=True: a quote out of place is an error, not a guess.
import csv
import io
import json
import sys

with open(sys.argv[1], "rb") as source:
    data = source.read()
bom = data.startswith(b"\xef\xbb\xbf")
if bom:
    data = data[3:]
text = data.decode("utf-8")
records = list(csv.reader(io.StringIO(text, newline=""), strict=True))
json.dump({"bom": bom, "records": records}, sys.stdout, ensure_ascii=True)
