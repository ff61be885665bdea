#!/usr/bin/python3
"""Reads the resource section of a PE module of the given machine (i386: the 32-bit module;
amd64: its 64-bit build) and checks the toolbar picture: bitmap resource 102 must be there,
20 x 20 pixels with 16 colours, and hold exactly the bitmap file's contents without its 14-byte
file header (as the resource compiler stores a bitmap).

    check_resources.py <Tessiva.api> <tessiva_toolbar.bmp> i386|amd64

Prints what is wrong and exits 1, or exits 0.
"""
import struct
import sys

RT_BITMAP = 2

# Machine: (file header's machine field, optional header's magic, offset of the data
# directories in the optional header).
MACHINES = {
    "i386": (0x14C, 0x10B, 96),   # PE32
    "amd64": (0x8664, 0x20B, 112),  # PE32+
}


class PEModule:
    def __init__(self, data, machine_name):
        wanted_machine, wanted_magic, directories = MACHINES[machine_name]
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a Windows module (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        if machine != wanted_machine:
            raise ValueError("machine 0x%x is not %s" % (machine, machine_name))
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != wanted_magic:
            raise ValueError("not the optional header of %s (magic 0x%x)"
                             % (machine_name, wanted_magic))
        # Entry 2 of the data directories is the resource section.
        self.resource_rva, self.resource_size = struct.unpack_from(
            "<II", data, optional + directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_ptr))

    def offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError("address 0x%x is in no section" % rva)

    def _entries(self, directory):
        base = self.offset(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            yield name, target

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource (type_id, name_id), or None."""
        if self.resource_rva == 0:
            return None
        base = self.offset(self.resource_rva)
        level = 0
        for wanted in (type_id, name_id):
            for name, target in self._entries(level):
                if not name & 0x80000000 and name == wanted and target & 0x80000000:
                    level = target & 0x7FFFFFFF
                    break
            else:
                return None
        for _, target in self._entries(level):
            rva, size = struct.unpack_from("<II", self.data, base + (target & 0x7FFFFFFF))
            start = self.offset(rva)
            return self.data[start:start + size]
        return None


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in MACHINES:
        print("usage: check_resources.py <Tessiva.api> <tessiva_toolbar.bmp> i386|amd64")
        return 2
    module_path, bitmap_path, machine = sys.argv[1:4]
    with open(module_path, "rb") as f:
        module = PEModule(f.read(), machine)
    with open(bitmap_path, "rb") as f:
        bitmap_file = f.read()

    problems = []
    resource = module.resource(RT_BITMAP, 102)
    if resource is None:
        problems.append("%s has no bitmap resource 102" % module_path)
    else:
        header_size, width, height, _, bit_count = struct.unpack_from("<IiiHH", resource, 0)
        if (width, height) != (20, 20):
            problems.append("bitmap 102 is %d x %d, not 20 x 20" % (width, height))
        if bit_count != 4:
            problems.append("bitmap 102 has %d bits per pixel, not 4 (16 colours)" % bit_count)
        if header_size != 40:
            problems.append("bitmap 102 has a %d-byte header, not a 40-byte one" % header_size)
        if resource != bitmap_file[14:]:
            problems.append("bitmap 102 (%d bytes) is not %s without its file header (%d bytes)"
                            % (len(resource), bitmap_path, len(bitmap_file) - 14))
    for problem in problems:
        print(problem)
    if not problems:
        print("bitmap 102: 20 x 20, 16 colours, the toolbar picture")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
