#pragma once

// Whether the workbook file open at `fd` is a whole zip package: its directory is there, every
// part inflates to the size and checksum the directory gives, and every XML part ends with
// the closing tag of its root element. libxlsxwriter writes each part through a temporary
// file whose write errors it drops, so a part cut short still goes into a package that is
// otherwise sound.
bool isWholePackage(int fd);
