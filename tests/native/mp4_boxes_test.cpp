#include "recorder/mp4_boxes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

void putBig(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A box with a 32-bit size field (given or, by default, the real one) and `payload` zero bytes.
Bytes box(const char* type, size_t payload, int64_t sizeField = -1) {
    Bytes out;
    putBig(out, sizeField < 0 ? 8 + payload : static_cast<uint64_t>(sizeField), 4);
    out.insert(out.end(), type, type + 4);
    out.resize(out.size() + payload);
    return out;
}

Bytes largeBox(const char* type, size_t payload, int64_t sizeField = -1) {
    Bytes out;
    putBig(out, 1, 4);
    out.insert(out.end(), type, type + 4);
    putBig(out, sizeField < 0 ? 16 + payload : static_cast<uint64_t>(sizeField), 8);
    out.resize(out.size() + payload);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Reads from memory like a file: a read past the end fails.
ReadAt readerOf(const Bytes& file, int* reads = nullptr) {
    return [&file, reads](uint64_t offset, void* into, size_t length) {
        if (reads) ++*reads;
        if (offset > file.size() || length > file.size() - offset) return false;
        std::memcpy(into, file.data() + offset, length);
        return true;
    };
}

TEST(Mp4Boxes, FindsMoovAndMdatAtTopLevel) {
    struct Case {
        const char* what;
        Bytes file;
        bool expected;
    };
    const Case cases[] = {
        {"moov after mdat", join({box("ftyp", 16), box("mdat", 100), box("moov", 40)}), true},
        {"moov before mdat", join({box("ftyp", 16), box("moov", 40), box("free", 0), box("mdat", 3)}), true},
        {"only mdat", join({box("ftyp", 16), box("mdat", 100)}), false},
        {"only moov", join({box("ftyp", 16), box("moov", 100)}), false},
        {"an empty mdat does not count", join({box("ftyp", 16), box("moov", 40), box("mdat", 0)}), false},
        {"an empty moov does not count", join({box("moov", 0), box("mdat", 10)}), false},
        {"types are exact", join({box("MOOV", 4), box("mdat", 10), box("moo ", 4)}), false},
        {"64-bit mdat", join({box("ftyp", 16), largeBox("mdat", 50), box("moov", 20)}), true},
        {"64-bit mdat of header only", join({box("moov", 20), largeBox("mdat", 0)}), false},
        {"size 0 runs to the end", join({box("moov", 20), box("mdat", 30, 0)}), true},
        {"size 0 swallows what follows", join({box("free", 20, 0), box("moov", 20), box("mdat", 8)}), false},
        {"trailing bytes shorter than a header are ignored", join({box("mdat", 5), box("moov", 5), Bytes(7)}),
         true},
        {"empty file", {}, false},
        {"truncated mdat", join({box("moov", 20), box("mdat", 30, 8 + 31)}), false},
        {"size below the header", join({box("ftyp", 16), box("free", 0, 7), box("moov", 8), box("mdat", 8)}),
         false},
        {"64-bit size below its header", join({largeBox("free", 0, 15), box("moov", 8), box("mdat", 8)}),
         false},
        {"64-bit size past the end", join({box("moov", 8), largeBox("mdat", 8, 16 + 9)}), false},
        // A size-1 box with no room for its 64-bit size: the read past the end fails.
        {"64-bit size cut off",
         join({box("moov", 8), box("mdat", 8), Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0}}), true},
        {"64-bit size cut off before both",
         join({box("moov", 8), Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasMoovAndMdat(c.file.size(), readerOf(c.file)), c.expected) << c.what;
    }
}

TEST(Mp4Boxes, AFailedReadEndsTheScanWithFalse) {
    const Bytes file = join({box("ftyp", 16), box("moov", 40), box("mdat", 100)});
    for (int failing = 1; failing <= 3; ++failing) {
        int reads = 0;
        const ReadAt flaky = [&](uint64_t offset, void* into, size_t length) {
            if (++reads == failing) return false;
            std::memcpy(into, file.data() + offset, length);
            return true;
        };
        EXPECT_FALSE(hasMoovAndMdat(file.size(), flaky)) << "read " << failing;
    }
    // A file that claims to be longer than what can be read.
    const Bytes shortFile = join({box("moov", 8)});
    EXPECT_FALSE(hasMoovAndMdat(shortFile.size() + 100, readerOf(shortFile)));
}

TEST(Mp4Boxes, StopsAfter65536Boxes) {
    // Both boxes exist, but the moov lies beyond the box limit.
    Bytes file = box("mdat", 4);
    for (int i = 0; i < 65'534; ++i) {
        const Bytes free = box("free", 0);
        file.insert(file.end(), free.begin(), free.end());
    }
    const Bytes moov = box("moov", 4);
    Bytes atLimit = file;
    atLimit.insert(atLimit.end(), moov.begin(), moov.end());  // box number 65,536
    EXPECT_TRUE(hasMoovAndMdat(atLimit.size(), readerOf(atLimit)));

    const Bytes free = box("free", 0);
    file.insert(file.end(), free.begin(), free.end());
    file.insert(file.end(), moov.begin(), moov.end());  // box number 65,537
    int reads = 0;
    EXPECT_FALSE(hasMoovAndMdat(file.size(), readerOf(file, &reads)));
    EXPECT_EQ(reads, 65'536);
}

}  // namespace
}  // namespace vexa
