"""Prints the meshes the reading pass is expected to gather from a fixture PDF, from the
fixtures' expected/*.json, one record a line:

    result <success|failure>
    mesh <vertex count>
    reading <six|prc> <triangle count>  (the triangles of the mesh above in one reading)
    t <x y z of the three corners>      (each triangle of that reading)

Two readings are given where the fixtures' files give two that differ (triangles stored without
normals): the six-entry reading and the PRC face-layout reading.

Usage: expected_meshes.py <expected folder> <pdf file name>"""
import json
import os
import sys


def main(folder, pdf):
    with open(os.path.join(folder, "pdfs.json")) as f:
        expected = json.load(f)[pdf]["expected"]
    print("result", expected["result"])
    for mesh in expected.get("meshes", []):
        with open(os.path.join(folder, mesh["prc"].replace(".prc", ".json"))) as f:
            prc = json.load(f)
        tess = prc["tessellations"][mesh["tessellation"]]
        coords = tess["coordinates"]
        print("mesh", mesh["V"])
        readings = [("six", tess["six_entry_reading"]["triangles"])]
        prc = tess.get("prc_triangles", {})
        if not prc.get("equal_to_six_entry_reading", True):
            readings.append(("prc", prc["triangles"]))
        for name, triangles in readings:
            print("reading", name, len(triangles))
            for triangle in triangles:
                corners = []
                for v in triangle:
                    corners += [repr(float(c)) for c in coords[3 * v:3 * v + 3]]
                print("t", " ".join(corners))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
