"""Prints a workbook for the tests to compare: its sheet names, then one line per non-empty
cell of the first sheet: coordinate, type, value (repr) and number format, tab-separated.
With --dimension, prints only the first sheet's dimension, read straight from the package
(fast for a sheet of a million rows)."""
import re
import sys
import zipfile

import openpyxl

path = sys.argv[-1]
if sys.argv[1] == "--dimension":
    with zipfile.ZipFile(path) as package:
        head = package.open("xl/worksheets/sheet1.xml").read(4096).decode()
    print(re.search(r'<dimension ref="([^"]+)"', head).group(1))
    sys.exit(0)

workbook = openpyxl.load_workbook(path)
print("sheets\t" + "\t".join(workbook.sheetnames))
for row in workbook.worksheets[0].iter_rows():
    for cell in row:
        if cell.value is not None:
            print(f"{cell.coordinate}\t{type(cell.value).__name__}\t{cell.value!r}\t{cell.number_format}")
