"""What the two schema checks share: the schema's validator and the run of
the program that writes the samples (check_report_schema.py for the
report, check_event_schema.py for the events of --json).

Importing it exits with status 77 (skipped) when python3-jsonschema is
missing.
"""

import json
import os
import shutil
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is missing (scripts/install-deps.sh installs it): skipped")
    sys.exit(77)


def validator(schema_path, root=None):
    """A draft 2020-12 validator of the schema in schema_path, after checking
    the schema itself. root: a $ref within the same document to validate
    against (its $defs and their references stay); None: the document's root."""
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    validator_class = jsonschema.Draft202012Validator
    validator_class.check_schema(schema)
    if root is not None:
        schema = {key: value for key, value in schema.items() if key in ("$schema", "$defs")}
        schema["$ref"] = root
    return validator_class(schema)


def write_samples(samples_program, folder):
    """Runs samples_program into an empty folder; False (and says why) when it fails."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run = subprocess.run([samples_program, folder], check=False)
    if run.returncode != 0:
        print(f"{samples_program} ended with status {run.returncode}")
        return False
    return True
