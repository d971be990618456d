#!/usr/bin/env python3
"""Reads the layout of a Windows executable (PE32 or PE32+), for the release checks.

  pe.py stamp FILE              the link time stamp of the file header
  pe.py diff A B                names every header field, section or resource
                                where two files differ; exit 1 when they do
  pe.py resources FILE [DIR]    lists every resource (type/name/language, size,
                                SHA-256); with DIR, writes each one's raw bytes
                                to DIR/type/name/language

Only Python's standard library: it must run on a fresh machine before anything
else is installed, and it reads nothing but the file's own tables.
"""
import hashlib
import os
import struct
import sys

DATA_DIRECTORIES = [
    "export table", "import table", "resource table", "exception table",
    "certificate table", "base relocation table", "debug directory", "architecture",
    "global pointer", "TLS table", "load config table", "bound import table",
    "import address table", "delay import descriptor", "CLR runtime header", "reserved",
]
RESOURCE_TYPES = {
    1: "CURSOR", 2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING",
    9: "ACCELERATOR", 10: "RCDATA", 12: "GROUP_CURSOR", 14: "GROUP_ICON",
    16: "VERSION", 24: "MANIFEST",
}


class PE:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: not an MZ executable")
        self.pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        self.fields = []  # (name, offset, size), in file order
        coff = self.pe + 4
        self._add("PE signature", self.pe, 4)
        for name, size in [("Machine", 2), ("NumberOfSections", 2), ("TimeDateStamp", 4),
                           ("PointerToSymbolTable", 4), ("NumberOfSymbols", 4),
                           ("SizeOfOptionalHeader", 2), ("Characteristics", 2)]:
            coff = self._add("file header " + name, coff, size)
        nsections = struct.unpack_from("<H", d, self.pe + 6)[0]
        opt_size = struct.unpack_from("<H", d, self.pe + 20)[0]
        opt = self.pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        wide = magic == 0x20B  # PE32+: 64-bit image base and stack/heap sizes
        word = 8 if wide else 4
        layout = [("Magic", 2), ("MajorLinkerVersion", 1), ("MinorLinkerVersion", 1), ("SizeOfCode", 4),
                  ("SizeOfInitializedData", 4), ("SizeOfUninitializedData", 4), ("AddressOfEntryPoint", 4),
                  ("BaseOfCode", 4)] + ([] if wide else [("BaseOfData", 4)]) + [
                  ("ImageBase", word), ("SectionAlignment", 4), ("FileAlignment", 4),
                  ("MajorOperatingSystemVersion", 2), ("MinorOperatingSystemVersion", 2),
                  ("MajorImageVersion", 2), ("MinorImageVersion", 2), ("MajorSubsystemVersion", 2),
                  ("MinorSubsystemVersion", 2), ("Win32VersionValue", 4), ("SizeOfImage", 4),
                  ("SizeOfHeaders", 4), ("CheckSum", 4), ("Subsystem", 2), ("DllCharacteristics", 2),
                  ("SizeOfStackReserve", word), ("SizeOfStackCommit", word), ("SizeOfHeapReserve", word),
                  ("SizeOfHeapCommit", word), ("LoaderFlags", 4), ("NumberOfRvaAndSizes", 4)]
        at = opt
        ndirs = 0
        for name, size in layout:
            if name == "NumberOfRvaAndSizes":
                ndirs = struct.unpack_from("<I", d, at)[0]
            at = self._add("optional header " + name, at, size)
        self.directories = []  # (name, rva, size)
        for i in range(min(ndirs, 16)):
            rva, size = struct.unpack_from("<II", d, at)
            self.directories.append((DATA_DIRECTORIES[i], rva, size))
            self._add(f"data directory '{DATA_DIRECTORIES[i]}' address", at, 4)
            self._add(f"data directory '{DATA_DIRECTORIES[i]}' size", at + 4, 4)
            at += 8
        self.sections = []  # (name, rva, virtual size, raw offset, raw size)
        at = opt + opt_size
        for _ in range(nsections):
            raw_name, vsize, rva, rsize, roff = struct.unpack_from("<8sIIII", d, at)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            self.sections.append((name, rva, vsize, roff, rsize))
            for field, size in [("Name", 8), ("VirtualSize", 4), ("VirtualAddress", 4), ("SizeOfRawData", 4),
                                ("PointerToRawData", 4), ("PointerToRelocations", 4),
                                ("PointerToLinenumbers", 4), ("NumberOfRelocations", 2),
                                ("NumberOfLinenumbers", 2), ("Characteristics", 4)]:
                at = self._add(f"section header {name} {field}", at, size)
        self.headers_end = at
        self._resources = None

    def _add(self, name, offset, size):
        self.fields.append((name, offset, size))
        return offset + size

    def stamp(self):
        return struct.unpack_from("<I", self.data, self.pe + 8)[0]

    def offset_of(self, rva):
        for _, start, vsize, roff, rsize in self.sections:
            if start <= rva < start + max(vsize, rsize):
                return roff + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def resources(self):
        """Every resource as (type/name/language, bytes, address), in the table's order."""
        if self._resources is None:
            self._resources = self._read_resources()
        return self._resources

    def _read_resources(self):
        base_rva = self.directories[2][1] if len(self.directories) > 2 else 0
        if not base_rva:
            return []
        base = self.offset_of(base_rva)
        d = self.data
        out = []

        def label(entry_id, level):
            if entry_id & 0x80000000:  # a name: a counted UTF-16 string in the table
                at = base + (entry_id & 0x7FFFFFFF)
                n = struct.unpack_from("<H", d, at)[0]
                return d[at + 2:at + 2 + 2 * n].decode("utf-16-le")
            return RESOURCE_TYPES.get(entry_id, str(entry_id)) if level == 0 else str(entry_id)

        def walk(table, path):
            named, numbered = struct.unpack_from("<HH", d, base + table + 12)
            for i in range(named + numbered):
                entry_id, target = struct.unpack_from("<II", d, base + table + 16 + 8 * i)
                here = path + [label(entry_id, len(path))]
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, here)
                else:
                    rva, size = struct.unpack_from("<II", d, base + target)
                    start = self.offset_of(rva)
                    out.append(("/".join(here), d[start:start + size], rva))

        walk(0, [])
        return out

    def name_of(self, offset):
        """What a file offset belongs to, as a reader of the PE format names it."""
        for name, start, size in self.fields:
            if start <= offset < start + size:
                return name
        if offset < self.pe:
            return "DOS header and stub"
        if offset < self.headers_end:
            return "header area"
        cert = self.directories[4] if len(self.directories) > 4 else ("", 0, 0)
        if cert[1] <= offset < cert[1] + cert[2]:  # its address is a file offset
            return "certificate table (Authenticode signature)"
        for name, rva, _, roff, rsize in self.sections:
            if roff <= offset < roff + rsize:
                at = rva + offset - roff
                if name == ".rsrc":
                    for res, blob, res_rva in self.resources():
                        if res_rva <= at < res_rva + len(blob):
                            return f"section .rsrc, resource {res}"
                    return "section .rsrc, resource directory"
                for dname, drva, dsize in self.directories:
                    if dsize and drva <= at < drva + dsize:
                        return f"section {name}, {dname}"
                return f"section {name}"
        if offset < max((roff + rsize for _, _, _, roff, rsize in self.sections), default=0):
            return "padding between sections"
        return "data after the last section"


def diff(a_path, b_path):
    a, b = PE(a_path), PE(b_path)
    if a.data == b.data:
        print(f"same {len(a.data)} bytes")
        return 0
    if len(a.data) != len(b.data):
        print(f"file size: {len(a.data)} against {len(b.data)} bytes")
        longer = a if len(a.data) > len(b.data) else b
        start = min(len(a.data), len(b.data))
        print(f"only in the longer file: {longer.name_of(start)} .. {longer.name_of(len(longer.data) - 1)}")
    # Each differing place once, by name, with its first differing offset and the byte count.
    places = {}
    for i in range(min(len(a.data), len(b.data))):
        if a.data[i] != b.data[i]:
            name = a.name_of(i)
            first, count = places.get(name, (i, 0))
            places[name] = (first, count + 1)
    for name, (first, count) in places.items():
        print(f"differs: {name} (from offset {first:#x}, {count} bytes)")
    if a.stamp() != b.stamp():
        print(f"link time stamps: {a.stamp()} against {b.stamp()}")
    return 1


def resources(path, out_dir=None):
    for name, blob, _ in PE(path).resources():
        print(f"{name} {len(blob)} {hashlib.sha256(blob).hexdigest()}")
        if out_dir:
            target = os.path.join(out_dir, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(blob)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "stamp":
        print(PE(argv[2]).stamp())
        return 0
    if len(argv) == 4 and argv[1] == "diff":
        return diff(argv[2], argv[3])
    if len(argv) in (3, 4) and argv[1] == "resources":
        return resources(argv[2], argv[3] if len(argv) == 4 else None)
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
