#!/usr/bin/env python3
"""Checks the JSON output of a linkinit command against its schema.

check_json_schema.py SCHEMA COMMAND DOCUMENT...: COMMAND is the definition
of SCHEMA that the documents must meet (run, simulate, decode, hostblock).
Exit 0 when every document is valid; else one line per error and exit 1."""
import json
import pathlib
import sys

import jsonschema


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text())
    jsonschema.Draft7Validator.check_schema(schema)
    command = {"$ref": "#/definitions/" + sys.argv[2], "definitions": schema["definitions"]}
    validator = jsonschema.Draft7Validator(command)
    status = 0
    for name in sys.argv[3:]:
        document = json.loads(pathlib.Path(name).read_text())
        for error in validator.iter_errors(document):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{name}: {where}: {error.message[:300]}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
