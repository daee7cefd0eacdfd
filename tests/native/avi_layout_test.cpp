#include "recorder/avi_layout.h"

#include "recorder/mp4_types.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa {
namespace {

// Checks fields by file offset and remembers which bytes were looked at, so that no byte of
// the header goes unchecked.
class FieldCheck {
public:
    explicit FieldCheck(const std::vector<uint8_t>& bytes) : bytes_(bytes), seen_(bytes.size(), false) {}

    void text(size_t at, std::string_view expected) {
        ASSERT_LE(at + expected.size(), bytes_.size()) << at;
        EXPECT_EQ(std::string(bytes_.begin() + at, bytes_.begin() + at + expected.size()), expected)
            << "at " << at;
        mark(at, expected.size());
    }
    void u32(size_t at, uint32_t expected) {
        ASSERT_LE(at + 4, bytes_.size()) << at;
        const uint32_t value =
            bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 | uint32_t{bytes_[at + 3]} << 24;
        EXPECT_EQ(value, expected) << "at " << at;
        mark(at, 4);
    }
    void u16(size_t at, uint16_t expected) {
        ASSERT_LE(at + 2, bytes_.size()) << at;
        EXPECT_EQ(bytes_[at] | bytes_[at + 1] << 8, expected) << "at " << at;
        mark(at, 2);
    }
    void zeros(size_t at, size_t count) {
        for (size_t i = 0; i < count; ++i)
            u16(at + 2 * i, 0);
    }
    void expectAllSeen() const {
        for (size_t i = 0; i < seen_.size(); ++i)
            EXPECT_TRUE(seen_[i]) << "byte " << i << " not checked";
    }

private:
    void mark(size_t at, size_t count) {
        for (size_t i = at; i < at + count; ++i) {
            EXPECT_FALSE(seen_[i]) << "byte " << i << " checked twice";
            seen_[i] = true;
        }
    }

    const std::vector<uint8_t>& bytes_;
    std::vector<bool> seen_;
};

// Our AVI file (MJPEG, sizes patched later) and the pipe stream FFmpeg reads (NV12, sizes
// unknown) come from one builder; each must still be exactly its own layout.
TEST(AviLayout, FileAndPipeHeadersMatchTheirLayoutFieldByField) {
    enum class Kind { file, pipe };
    struct Case {
        Kind kind;
        int32_t w, h, fps;
        bool sound;
        uint32_t microsPerFrame, maxBytesPerSecond, frameBytes;
    };
    const Case cases[] = {
        {Kind::file, 1280, 720, 15, true, 66'666, 41'664'000, 2'764'800},
        {Kind::file, 1920, 1080, 30, false, 33'333, 186'624'000, 6'220'800},
        {Kind::file, 1280, 720, 2, true, 500'000, 5'721'600, 2'764'800},  // the reserve beside an MP4
        {Kind::file, 333, 101, 10, false, 100'000, 1'008'990, 100'899},
        {Kind::pipe, 1280, 720, 30, true, 33'333, 41'664'000, 1'382'400},
        {Kind::pipe, 1920, 1080, 15, false, 66'666, 46'656'000, 3'110'400},
        {Kind::pipe, 960, 540, 15, true, 66'666, 11'856'000, 777'600},
    };
    for (const Case& c : cases) {
        const bool file = c.kind == Kind::file;
        SCOPED_TRACE(std::string(file ? "file " : "pipe ") + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     "@" + std::to_string(c.fps) + (c.sound ? " with sound" : " silent"));
        const std::vector<uint8_t> bytes = file ? buildAviHeader(c.w, c.h, c.fps, c.sound).bytes
                                                : buildPipeStreamHeader(c.w, c.h, c.fps, c.sound);
        const char* codec = file ? "MJPG" : "NV12";
        const uint32_t openSize = file ? 0 : 0xFFFFFFFF;  // a stream's length is never known
        const uint32_t movi = c.sound ? 312 : 212;
        ASSERT_EQ(bytes.size(), movi + 12u);
        if (file) {
            const AviPositions positions = buildAviHeader(c.w, c.h, c.fps, c.sound).positions;
            EXPECT_EQ(positions.moviPos, movi + 8);
            EXPECT_EQ(positions.totalFramesPos, 48u);
            EXPECT_EQ(positions.videoLengthPos, 140u);
            EXPECT_EQ(positions.audioLengthPos, c.sound ? 264u : 0u);
        }

        FieldCheck f(bytes);
        f.text(0, "RIFF");
        f.u32(4, openSize);
        f.text(8, "AVI LIST");
        f.u32(16, c.sound ? 292 : 192);
        f.text(20, "hdrlavih");
        f.u32(28, 56);
        f.u32(32, c.microsPerFrame);
        f.u32(36, c.maxBytesPerSecond);
        f.u32(40, 0);
        f.u32(44, 0x100);
        f.u32(48, 0);
        f.u32(52, 0);
        f.u32(56, c.sound ? 2 : 1);
        f.u32(60, c.frameBytes);
        f.u32(64, c.w);
        f.u32(68, c.h);
        f.zeros(72, 8);

        f.text(88, "LIST");
        f.u32(92, 116);
        f.text(96, "strlstrh");
        f.u32(104, 56);
        f.text(108, "vids");
        f.text(112, codec);
        f.u32(116, 0);
        f.u16(120, 0);
        f.u16(122, 0);
        f.u32(124, 0);
        f.u32(128, 1);
        f.u32(132, c.fps);
        f.u32(136, 0);
        f.u32(140, 0);
        f.u32(144, c.frameBytes);
        f.u32(148, 0xFFFFFFFF);
        f.u32(152, 0);
        f.u16(156, 0);
        f.u16(158, 0);
        f.u16(160, c.w);
        f.u16(162, c.h);
        f.text(164, "strf");
        f.u32(168, 40);
        f.u32(172, 40);
        f.u32(176, c.w);
        f.u32(180, c.h);
        f.u16(184, 1);
        f.u16(186, file ? 24 : 12);
        f.text(188, codec);
        f.u32(192, c.frameBytes);
        f.zeros(196, 8);

        if (c.sound) {
            f.text(212, "LIST");
            f.u32(216, 92);
            f.text(220, "strlstrh");
            f.u32(228, 56);
            f.text(232, "auds");
            f.u32(236, 0);
            f.u32(240, 0);
            f.u16(244, 0);
            f.u16(246, 0);
            f.u32(248, 0);
            f.u32(252, 4);
            f.u32(256, 192'000);
            f.u32(260, 0);
            f.u32(264, 0);
            f.u32(268, 16'384);
            f.u32(272, 0xFFFFFFFF);
            f.u32(276, 4);
            f.zeros(280, 4);
            f.text(288, "strf");
            f.u32(292, 16);
            f.u16(296, 1);
            f.u16(298, 2);
            f.u32(300, 48'000);
            f.u32(304, 192'000);
            f.u16(308, 4);
            f.u16(310, 16);
        }
        f.text(movi, "LIST");
        f.u32(movi + 4, openSize);
        f.text(movi + 8, "movi");
        f.expectAllSeen();
    }
}

TEST(AviLayout, RefusesSizesAndRatesTheHeaderCannotHold) {
    struct Case {
        int32_t w, h, fps;
    };
    const Case cases[] = {
        {1280, 720, 0}, {0, 720, 30}, {1280, -720, 30}, {70'000, 720, 30},  // 16-bit frame rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps));
        EXPECT_THROW(buildAviHeader(c.w, c.h, c.fps, true), std::invalid_argument);
        EXPECT_THROW(buildPipeStreamHeader(c.w, c.h, c.fps, false), std::invalid_argument);
    }
}

TEST(AviLayout, IndexEntryIsLittleEndian) {
    const AviIndexEntry entry{{'0', '1', 'w', 'b'}, aviKeyFrame, 0x01020304, 0x80000001};
    const std::array<uint8_t, 16> expected{'0', '1', 'w', 'b', 0x10, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0x80};
    EXPECT_EQ(encodeIndexEntry(entry), expected);
}

}  // namespace
}  // namespace vexa
