#include "recorder/avi_salvage.h"

#include <gtest/gtest.h>

#include <map>

namespace vexa {
namespace {

AviIndexEntry entry(const char* id, uint32_t offset, uint32_t size) {
    return {{id[0], id[1], id[2], id[3]}, aviKeyFrame, offset, size};
}

// A file with sound: a 7-byte picture (padded), 1600 sample frames, a 100-byte picture; its
// chunks end at 340, 6748 and 6856, its "idx1" at 6912.
const AviPositions withSound{320, 48, 140, 264};
const std::vector<AviIndexEntry> threeChunks{entry("00dc", 4, 7), entry("01wb", 20, 6400),
                                             entry("00dc", 6428, 100)};

std::map<uint32_t, uint32_t> finalValues(const AviSalvage& salvage) {
    std::map<uint32_t, uint32_t> values;
    for (const AviPatch& p : salvage.patches)
        values[p.position] = p.value;
    return values;
}

TEST(AviSalvage, ClaimsOnlyTheWholeChunksAndAWholeIndex) {
    struct Case {
        uint64_t length;
        uint64_t kept;
        uint32_t videoFrames, soundFrames;
        bool indexed;
    };
    const Case cases[] = {
        {6912, 6912, 2, 1600, true},                                 // everything reached the disk
        {9000, 6912, 2, 1600, true},                                 // anything after the index goes
        {6911, 6856, 2, 1600, false},                                // an index one byte short is no index
        {6864, 6856, 2, 1600, false},                                // only the index header
        {6856, 6856, 2, 1600, false}, {6855, 6748, 1, 1600, false},  // the last picture one byte short
        {6747, 340, 1, 0, false},                                    // the sound cut short
        {340, 340, 1, 0, false},      {339, 324, 0, 0, false},       // an odd picture without its pad byte
        {324, 324, 0, 0, false},  // the header alone: a readable file without frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const AviSalvage salvage = salvageAvi(threeChunks, withSound, c.length, true);
        ASSERT_TRUE(salvage.readable);
        EXPECT_EQ(salvage.fileBytes, c.kept);
        auto values = finalValues(salvage);
        EXPECT_EQ(values[4], c.kept - 8);                           // RIFF size
        EXPECT_EQ(values[316], (c.indexed ? 6856 : c.kept) - 320);  // movi list size
        EXPECT_EQ(values[48], c.videoFrames);
        EXPECT_EQ(values[140], c.videoFrames);
        EXPECT_EQ(values[264], c.soundFrames);
        EXPECT_EQ(values[44], c.indexed ? 0x110u : 0x100u);
        // The flag is withdrawn before anything else changes and claimed only after.
        ASSERT_FALSE(salvage.patches.empty());
        EXPECT_EQ(salvage.patches.front().position, 44u);
        EXPECT_EQ(salvage.patches.front().value, 0x100u);
        EXPECT_EQ(salvage.patches.back().position, c.indexed ? 44u : 4u);
    }
}

TEST(AviSalvage, ChunkCutShortIsNoIndexHoweverLong) {
    // The last picture got only partly there and was never listed; what follows the two listed
    // chunks is as long as their index would be, but no index was ever written.
    const std::vector<AviIndexEntry> listed(threeChunks.begin(), threeChunks.begin() + 2);
    const AviSalvage salvage = salvageAvi(listed, withSound, 6800, false);
    auto values = finalValues(salvage);
    EXPECT_EQ(salvage.fileBytes, 6748u);
    EXPECT_EQ(values[44], 0x100u);
    EXPECT_EQ(values[4], 6740u);
    EXPECT_EQ(values[48], 1u);
}

TEST(AviSalvage, HeaderCutShortClaimsNothing) {
    for (uint64_t length : {0ull, 12ull, 323ull}) {
        const AviSalvage salvage = salvageAvi(threeChunks, withSound, length, true);
        EXPECT_FALSE(salvage.readable) << length;
        EXPECT_TRUE(salvage.patches.empty()) << length;
    }
}

TEST(AviSalvage, SilentFileHasNoSoundLengthToPatch) {
    const AviPositions silent{220, 48, 140, 0};
    const AviSalvage salvage = salvageAvi({entry("00dc", 4, 10), entry("00dc", 22, 10)}, silent, 250, false);
    ASSERT_TRUE(salvage.readable);
    EXPECT_EQ(salvage.fileBytes, 242u);
    for (const AviPatch& p : salvage.patches)
        EXPECT_NE(p.position, 0u);  // no sound length written over "RIFF"
    auto values = finalValues(salvage);
    EXPECT_EQ(values.size(), 5u);  // flags, movi size, two counts, RIFF size
    EXPECT_EQ(values[48], 1u);
    EXPECT_EQ(values[216], 242u - 220u);
}

}  // namespace
}  // namespace vexa
