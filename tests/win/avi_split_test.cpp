#include "recorder/output_path.h"
#include "recorder/record.h"

#include "common/wide.h"
#include "tests/common/utf8.h"
#include "tests/win/avi_read.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vexa {
namespace {

std::vector<std::wstring> aviFilesIn(const std::wstring& folder) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.avi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        files.push_back(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

std::wstring dayFolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// Every C stream this process may have, taken until none is left; released at scope end.
class StreamsExhausted {
public:
    explicit StreamsExhausted(const std::wstring& anyFile) {
        while (held_.size() < 20'000) {
            std::FILE* stream = _wfopen(anyFile.c_str(), L"rb");
            if (!stream) break;
            held_.push_back(stream);
        }
    }
    StreamsExhausted(const StreamsExhausted&) = delete;
    StreamsExhausted& operator=(const StreamsExhausted&) = delete;
    ~StreamsExhausted() {
        for (std::FILE* stream : held_)
            std::fclose(stream);
    }

private:
    std::vector<std::FILE*> held_;

public:
    size_t count() const { return held_.size(); }
};

TEST(AviSplit, NextPartOpensUnderANewNameOrLeavesTheFinishedPartNamed) {
    for (const bool nextOpens : {true, false}) {
        SCOPED_TRACE(nextOpens ? "next part opens" : "next part cannot be opened");
        TempFolder folder;
        std::wstring outputPath = makeOutputPath(folder.path(), true);
        const std::wstring first = outputPath;
        AviWriter avi;
        avi.open(outputPath, 64, 36, 15, false);
        const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
        avi.writeChunk("00dc", jpeg, sizeof jpeg);
        avi.videoFrames = 1;

        avi.finish();
        if (nextOpens) {
            openNextAviPart(avi, outputPath, folder.path(), {64, 36}, 15, false);
            EXPECT_NE(outputPath, first);
            EXPECT_TRUE(avi.isOpen());
            EXPECT_EQ(aviFilesIn(dayFolderOf(first)).size(), 2u);
        } else {
            std::wstring message;
            {
                // The next name can be made, but no stream can be opened on it.
                const StreamsExhausted exhausted(first);
                ASSERT_GT(exhausted.count(), 0u);
                ASSERT_LT(exhausted.count(), 20'000u);
                try {
                    openNextAviPart(avi, outputPath, folder.path(), {64, 36}, 15, false);
                } catch (const std::wstring& thrown) {
                    message = thrown;
                }
            }
            EXPECT_EQ(message, L"Не удалось открыть файл AVI.");
            EXPECT_EQ(outputPath, first);
            EXPECT_FALSE(avi.isOpen());
            const std::vector<std::wstring> files = aviFilesIn(dayFolderOf(first));
            ASSERT_EQ(files.size(), 1u) << toUtf8(files.back());
        }
        // The finished part is a complete file either way.
        const AviRead part = readAvi(first);
        EXPECT_TRUE(part.hasIndex);
        EXPECT_EQ(part.totalFrames, 1u);
        avi.close();
    }
}

}  // namespace
}  // namespace vexa
