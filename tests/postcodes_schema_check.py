#!/usr/bin/env python3
"""Checks `linkinit postcodes --json` against docs/schema/postcodes.schema.json.

Usage: postcodes_schema_check.py TOOL SOURCE_DIR SCRATCH_DIR
Runs the tool on the example logs (with and without inputs, with register
readings, an empty log), validates every document, and makes sure the schema
refuses documents that break it, so that a schema that accepts anything
fails too. Exit 0 when all holds; each failure is one line on stderr.
"""
import copy
import json
import os
import subprocess
import sys

import jsonschema

tool, source, scratch = sys.argv[1:4]
logs = os.path.join(source, "scenarios", "logs")
library = os.path.join(source, "scenarios")
schema = json.load(open(os.path.join(source, "docs", "schema", "postcodes.schema.json")))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)

empty = os.path.join(scratch, "empty.json")
with open(empty, "w") as f:
    json.dump({"Members": [], "Members@odata.count": 0}, f)

runs = [
    [os.path.join(logs, "default_road.page1.json"), os.path.join(logs, "default_road.page2.json")],
    [os.path.join(logs, "link_stops_training.json"), "--scenario", os.path.join(library, "default_road.toml")],
    [os.path.join(logs, "default_road.txt"), "--scenario", os.path.join(library, "default_road.toml")],
    [os.path.join(logs, "empty_peer_map.txt"), "--fatal-history", "0xE1050000"],
    [os.path.join(logs, "stop_after_link_params.txt"), "--mailbox", "0xA5EB0000"],
    [os.path.join(logs, "hub_params_differ.boot1.json")],
    [empty],
    [empty, "--scenario", os.path.join(library, "default_road.toml")],
    # One page of two: the document warns that a page is left out.
    [os.path.join(logs, "default_road.page1.json")],
]

failures = []
documents = []
for args in runs:
    p = subprocess.run([tool, "postcodes", "--json"] + args, capture_output=True, text=True)
    name = " ".join(os.path.basename(a) for a in args)
    if p.returncode not in (0, 1):
        failures.append(f"{name}: exit {p.returncode}: {p.stderr.strip()}")
        continue
    try:
        doc = json.loads(p.stdout)
    except json.JSONDecodeError as e:
        failures.append(f"{name}: not JSON: {e}")
        continue
    for error in validator.iter_errors(doc):
        failures.append(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    documents.append((name, doc))

cut = next(doc for name, doc in documents if name == "default_road.page1.json")
if not any("Members@odata.count" in w for w in cut.get("warnings", [])):
    failures.append("default_road.page1.json alone: no warning that a page is left out")

# Documents that break the schema: each must be refused.
with_inputs = next(doc for name, doc in documents if "link_stops_training" in name)
breakages = {
    "an ending the schema does not list": lambda d: d["boots"][0]["endings"].append("exploded"),
    "a code above 0xFF": lambda d: d["boots"][0]["module_codes"].append(256),
    "a negative first difference": lambda d: d["boots"][3].__setitem__("first_difference", -1),
    "a boot without its endings": lambda d: d["boots"][1].pop("endings"),
    "a comparison without the model's bring-up": lambda d: d.pop("model"),
    "a key the schema does not name": lambda d: d.__setitem__("verdict", "fine"),
}
for what, breakage in breakages.items():
    doc = copy.deepcopy(with_inputs)
    breakage(doc)
    if validator.is_valid(doc):
        failures.append(f"the schema accepts {what}")

for f in failures:
    print(f, file=sys.stderr)
print(f"{len(documents)} documents checked, {len(breakages)} breakages refused"
      if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
