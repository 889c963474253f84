#pragma once
// The packers: build a pack (idx.dat and arc.dat, see archive_format.h) from
// the loose files of a folder.
//
// Every regular file of the folder is packed except files named exactly
// "idx.dat" or "arc.dat" (case matters; "IDX.DAT" is packed); sub-folders are
// not entered. Records are in ascending byte-wise order of the names, offsets
// run from 0 without gaps.
//
// The pack is written as one step: both files go to "<name>.new" and are
// renamed over the old ones only when everything was read, encoded and
// written, behind a journal that makes the pair one unit (recoverPack). On
// any failure the old pack stays whole, the failure is logged (failure line
// with the path, then E_FAIL) and E_FAIL is returned.

#include <string>

#include "base/hresult.h"

namespace archive {

enum class PackMode {
    Plain,       // entries stored unchanged ("mesh", "bm", "sound", "effect")
    Compressed,  // CHC_Mem_ii stream, then scrambled ("texture", documents)
    Scrambled,   // scrambled, not compressed (compiled scripts)
};

// Packs the files of `sourceFolder` into `packFolder`/idx.dat and arc.dat
// (the pack folder is created when missing; it may be the source folder).
// On failure `error`, when given, receives a one-line reason for a person.
HRESULT packFolder(const std::string& sourceFolder, const std::string& packFolder, PackMode mode,
                   std::string* error = nullptr);

}  // namespace archive

// Packs "Contents/<pack>" in place, plainly or compressed, and makes the
// archive manager (when it exists) forget what it cached of the pack.
HRESULT packArchive(const std::string& pack);
HRESULT packArchiveCompressed(const std::string& pack);
