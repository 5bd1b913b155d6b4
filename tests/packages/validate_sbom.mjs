// SPDX-License-Identifier: MIT
// Validates a CycloneDX 1.5 JSON document against CycloneDX's own
// strict schema, with the CycloneDX library pinned in package-lock.json;
// prints the schema's complaints and exits 1 if there are any.
import { readFile } from "node:fs/promises";
import { Spec as Schema, Validation } from "@cyclonedx/cyclonedx-library";

const [path] = process.argv.slice(2);
const validator = new Validation.JsonStrictValidator(Schema.Version.v1dot5);
const errors = await validator.validate(await readFile(path, "utf8"));
if (errors !== null) {
  console.log(JSON.stringify(errors, null, 1));
  process.exit(1);
}
