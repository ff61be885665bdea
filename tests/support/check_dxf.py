"""Reads a DXF file with ezdxf, runs its auditor and prints what the tests compare, one record a
line:

    version AC1009
    audit <errors> <fixes>
    message <text of each audit error or fix>
    layer <name> <colour>
    polyface <layer> <colour> <vertex count> <face count>
    v <x> <y> <z>            (each vertex of the polyface above, as read)
    f <n1> <n2> <n3> [<n4>]  (each face record of the polyface above)
    3dface <layer> <colour>
    p <x> <y> <z>            (the four corners of the 3DFACE above)
    other <type>             (any other entity)

Numbers are printed with repr, the shortest text of the double ezdxf read.
Exit status 0 when the file could be read, 2 when ezdxf refused it."""
import sys

import ezdxf


def main(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception as error:  # any refusal is reported, not raised
        print("unreadable", type(error).__name__, error)
        return 2
    print("version", doc.dxfversion)
    auditor = doc.audit()
    print("audit", len(auditor.errors), len(auditor.fixes))
    for entry in list(auditor.errors) + list(auditor.fixes):
        print("message", entry.message)
    for layer in doc.layers:
        print("layer", layer.dxf.name, layer.dxf.color)
    for e in doc.modelspace():
        kind = e.dxftype()
        if kind == "POLYLINE" and e.is_poly_face_mesh:
            vertices = [v for v in e.vertices if v.dxf.flags & 64]
            faces = [v for v in e.vertices if not v.dxf.flags & 64]
            print("polyface", e.dxf.layer, e.dxf.color, e.dxf.m_count, e.dxf.n_count)
            for v in vertices:
                x, y, z = v.dxf.location
                print("v", repr(x), repr(y), repr(z))
            for f in faces:
                numbers = [f.dxf.get(name, 0) for name in ("vtx0", "vtx1", "vtx2", "vtx3")]
                print("f", " ".join(str(n) for n in numbers if n != 0))
        elif kind == "3DFACE":
            print("3dface", e.dxf.layer, e.dxf.color)
            for corner in (e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2, e.dxf.vtx3):
                print("p", repr(corner.x), repr(corner.y), repr(corner.z))
        else:
            print("other", kind)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
