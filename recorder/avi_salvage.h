#pragma once
#include "recorder/avi_layout.h"

#include <cstdint>
#include <vector>

// What an AVI file cut short by a failed write may still claim in its header. Writes stop at
// the first failure, so the file on disk is a prefix of what was meant: the header, then the
// chunks in index order, then "idx1".
namespace vexa {

struct AviPatch {
    uint32_t position = 0;
    uint32_t value = 0;
};

struct AviSalvage {
    bool readable = false;   // the whole header is on disk; otherwise nothing can be claimed
    uint64_t fileBytes = 0;  // the file is cut back to this length
    // To be written in this order: the "has index" flag is withdrawn first and claimed last.
    std::vector<AviPatch> patches;
};

// `fileBytes` is the length the file really has on disk; `indexWritten`: "idx1" was handed to the
// stream after the last chunk (otherwise what follows the whole chunks is a chunk cut short).
AviSalvage salvageAvi(const std::vector<AviIndexEntry>& index, const AviPositions& positions,
                      uint64_t fileBytes, bool indexWritten);

}  // namespace vexa
