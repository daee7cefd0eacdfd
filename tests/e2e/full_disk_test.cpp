// Recordings onto a disk that fills up: the recording ends with the disk's message, and every
// file left claims in its header only what is on the disk, so that players read all of it.
#include "judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

// A small tmpfs of the test's own, seen by Wine through its Z: drive. Mounting needs root.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        char name[] = "/tmp/vexa-e2e-disk-XXXXXX";
        if (!mkdtemp(name)) return;
        folder_ = name;
        mounted_ =
            judge::run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder_.string()}).exitCode ==
            0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) judge::run({"umount", "-l", folder_.string()});
        if (!folder_.empty()) fs::remove(folder_);
    }

    bool mounted() const { return mounted_; }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Sizes within the file, the index flag only with a whole index, the counts of the chunks that
// are there, and every picture decoded without an error. Returns the number of pictures.
uint32_t expectHonestAvi(const fs::path& file) {
    SCOPED_TRACE(file.filename().string());
    vexa::AviRead avi;
    try {
        avi = vexa::parseAvi(judge::readFile(file));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unreadable: " << error.what();
        return 0;
    }
    EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8);
    EXPECT_LE(uint64_t{avi.moviPos()} + avi.moviSize, avi.bytes.size());
    EXPECT_EQ(avi.flags == 0x110, avi.hasIndex) << "flags " << avi.flags;
    uint32_t pictures = 0, soundFrames = 0;
    for (const auto& chunk : avi.chunks) {
        if (chunk.id == "00dc") ++pictures;
        if (chunk.id == "01wb") soundFrames += static_cast<uint32_t>(chunk.payload.size() / 4);
    }
    EXPECT_EQ(avi.totalFrames, pictures);
    EXPECT_EQ(avi.videoLength, pictures);
    if (avi.hasSound) {
        EXPECT_EQ(avi.soundLength, soundFrames);
    }
    if (avi.hasIndex) {
        EXPECT_EQ(avi.index.size(), avi.chunks.size());
        for (size_t i = 0; i < std::min(avi.index.size(), avi.chunks.size()); ++i) {
            EXPECT_EQ(avi.index[i].id, avi.chunks[i].id) << i;
            EXPECT_EQ(avi.index[i].offset, avi.chunks[i].position - avi.moviPos()) << i;
        }
    }
    if (pictures > 0) {
        EXPECT_EQ(judge::probe(file).codec, "mjpeg");
        EXPECT_EQ(judge::decodeAll(file), pictures);
    }
    return pictures;
}

bool isDiskMessage(const std::string& error) {
    const std::string hint = "\\n\\nПроверьте частичную запись в папке сохранения.";
    for (const std::string message : {"Ошибка записи AVI. Проверьте свободное место.",
                                      "Не удалось записать видео на диск. Проверьте свободное место.",
                                      "Ошибка записи. Проверьте свободное место на диске."}) {
        if (error.rfind(message, 0) == 0 && error.size() >= hint.size() &&
            error.compare(error.size() - hint.size(), hint.size(), hint) == 0)
            return true;
    }
    return false;
}

TEST(FullDisk, AviRecordingThatFillsTheDiskLeavesFilesThatClaimOnlyWhatIsThere) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool splits;
    };
    const Case cases[] = {
        {"one file", {}, false},
        {"split into parts", {"--split-bytes", "900000"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk disk("4m");
        if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
        std::vector<std::string> args{"--test-window",
                                      "--quality",
                                      "3",
                                      "--seconds",
                                      "60",
                                      "--folder",
                                      judge::hostPathForWine(disk.folder())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto out = judge::runTool("record_screen", args);
        EXPECT_EQ(out.exitCode, 1) << out.output;
        EXPECT_TRUE(isDiskMessage(out["error"])) << out["error"];

        const auto files = filesIn(disk.folder(), ".avi");
        ASSERT_FALSE(files.empty());
        if (c.splits) {
            EXPECT_GE(files.size(), 2u);
        }
        uint32_t pictures = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            pictures += expectHonestAvi(files[i]);
            // The parts before the last one were finished whole.
            if (i + 1 < files.size()) {
                EXPECT_TRUE(vexa::parseAvi(judge::readFile(files[i])).hasIndex);
            }
        }
        EXPECT_GE(pictures, 15u);
    }
}

TEST(FullDisk, Mp4RecordingThatFillsTheDiskKeepsAnHonestReserve) {
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const auto out = judge::runTool("record_screen", {"--test-window", "--quality", "2", "--seconds", "60",
                                                      "--test-media-foundation", "--folder",
                                                      judge::hostPathForWine(disk.folder())});
    EXPECT_EQ(out.exitCode, 1) << out.output;
    EXPECT_TRUE(isDiskMessage(out["error"])) << out["error"];
    // No MP4 under its final name claims a finished recording.
    for (const auto& mp4 : filesIn(disk.folder(), ".mp4"))
        EXPECT_NE(mp4.filename().string().find(".partial.mp4"), std::string::npos) << mp4;
    const auto reserves = filesIn(disk.folder(), ".avi");
    ASSERT_EQ(reserves.size(), 1u);
    EXPECT_NE(reserves.front().filename().string().find(" — резерв.avi"), std::string::npos);
    EXPECT_GE(expectHonestAvi(reserves.front()), 2u);
}

}  // namespace
