/*
 * Checks the rules for making a Telegram copy of a recording, from the name of the copy to the
 * notice shown at the end. Inputs are plain values and the expected results are written out in
 * full, so no encoder runs and no file is touched. The tests follow the order of an export: names,
 * ffmpeg arguments, time range, choice of encoder, move to the final name, stall check and
 * finishing notice. The names tie in with the gallery, the recent list and the order number
 * parser, so those are checked against the same strings.
 */
#include "library/catalogue_rules.h"
#include "library/export_rules.h"
#include "recorder/mp4_types.h"

#include "tests/common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace library {
namespace {

using vexa::toUtf8;

// exportNames splits the source once, and exportFinalName builds a candidate for each attempt.
// Attempt 1 carries no counter and attempt 2 adds "(2)", so "X — Заказ 77.mp4" gives "X — Telegram
// — Заказ 77.mp4" and then "X — Telegram (2) — Заказ 77.mp4". The order number has to stay last,
// because the second check in the loop reads it back out of the copy.
TEST(ExportNames, TheMarkerGoesBeforeTheOrderNumberAndTheCopyIsAlwaysMp4) {
    struct Case {
        std::wstring source;
        int attempt;
        std::wstring expected;
    };
    const std::wstring day = L"C:\\Видео\\Sorvinta\\2025-03-14\\Sorvinta 2025-03-14 09-05-33";
    const Case cases[] = {
        {day + L" — Заказ 77.mp4", 1, day + L" — Telegram — Заказ 77.mp4"},
        {day + L" — Заказ 77.mp4", 2, day + L" — Telegram (2) — Заказ 77.mp4"},
        {day + L" — Заказ 77.mp4", 1000, day + L" — Telegram (1000) — Заказ 77.mp4"},
        {day + L".mp4", 1, day + L" — Telegram.mp4"},
        {day + L".mp4", 2, day + L" — Telegram (2).mp4"},
        {day + L".avi", 1, day + L" — Telegram.mp4"},
        {day + L".avi", 1000, day + L" — Telegram (1000).mp4"},
        // The reserve marker belongs to the stem; it is no order number.
        {day + L" — резерв.avi", 1, day + L" — резерв — Telegram.mp4"},
        {day + L" — резерв — Заказ 5.avi", 2, day + L" — резерв — Telegram (2) — Заказ 5.mp4"},
        // Dots inside the number: only the file's last dot ends it.
        {day + L" — Заказ 12.5.avi", 1, day + L" — Telegram — Заказ 12.5.mp4"},
        // A marker in a folder's name is the user's folder, not this file's number.
        {L"C:\\Клиент — Заказ 5\\Sorvinta 1.mp4", 1, L"C:\\Клиент — Заказ 5\\Sorvinta 1 — Telegram.mp4"},
        // Nor may a dot in a folder's name cut the name.
        {L"C:\\v1.2\\Sorvinta 2025-03-14", 1, L"C:\\v1.2\\Sorvinta 2025-03-14 — Telegram.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.source) + " attempt " + std::to_string(c.attempt));
        const std::wstring name = exportFinalName(exportNames(c.source), c.attempt);
        // Both sides are turned into UTF-8 so that a failure prints readable Cyrillic.
        EXPECT_EQ(toUtf8(name), toUtf8(c.expected));
        // The catalogue reads the same number out of the copy as out of the source.
        EXPECT_EQ(toUtf8(orderNumberOf(name)), toUtf8(orderNumberOf(c.source)));
    }
}

TEST(ExportNames, TheWorkFileCarriesProcessAndTickAndStaysOutOfTheGallery) {
    const ExportNames names = exportNames(L"C:\\V\\Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4");
    // The tick is 2^64 - 1, the largest unsigned 64-bit value, so a signed conversion on the way
    // to text would show up as -1. The order number is left out of the work name, although the
    // source has one.
    const std::wstring work = exportWorkFile(names, 4321, 18'446'744'073'709'551'615u);
    EXPECT_EQ(toUtf8(work),
              toUtf8(L"C:\\V\\Sorvinta 2025-03-14 09-05-33 — Telegram.4321.18446744073709551615.export.mp4"));
    const std::wstring name = std::wstring(fileNameOf(work));
    FoundEntry entry;
    entry.name = name;
    // One mebibyte, so the refusal below cannot be put down to an empty file.
    entry.size = 1 << 20;
    EXPECT_FALSE(isGalleryRecording(entry));
}

// Both names have the form of a work file and share the process number 40; they differ in the tick
// alone. The match therefore has to be on the whole name, not on the ".export.mp4" ending.
TEST(ExportNames, OnlyTheRunningExportsWorkFileStaysOutOfTheRecentList) {
    const std::wstring running = L"Sorvinta 2025-03-14 09-05-33 — Telegram.40.123.export.mp4";
    const std::wstring leftover = L"Sorvinta 2025-03-14 09-05-33 — Telegram.40.99.export.mp4";
    for (const std::wstring* name : {&running, &leftover}) {
        FoundEntry entry;
        entry.name = *name;
        entry.size = 1 << 20;
        // Comparing addresses tells which of the two names this pass is about: a skip is expected
        // for the running one and not for the leftover.
        EXPECT_EQ(skippedFromRecent(entry, {}, running), name == &running) << toUtf8(*name);
        // With no export running the third argument is empty, and an empty name must match
        // nothing, so both files are listed.
        EXPECT_FALSE(skippedFromRecent(entry, {}, {})) << toUtf8(*name);
    }
}

// The whole command line is compared, so the order of options, the spaces and the quotes all
// count. Because -ss stands before -i, ffmpeg seeks in the input and the output starts from zero;
// the end is therefore passed as a length: 10 to 25 becomes "-ss 10" and "-t 15". An end of 0
// means up to the end of the source and leaves -t out.
TEST(ExportCommand, ExactLinesForBothEncodersWithAndWithoutAnEnd) {
    const std::wstring exe = L"C:\\Tools\\ffmpeg.exe";
    const std::wstring source = L"C:\\Видео\\Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4";
    const std::wstring output = L"C:\\Видео\\Sorvinta 2025-03-14 09-05-33 — Telegram.7.9.export.mp4";
    // -n makes ffmpeg fail rather than overwrite an existing output, and -nostdin keeps it from
    // waiting for input.
    const std::wstring head = L"\"C:\\Tools\\ffmpeg.exe\" -nostdin -loglevel error -n -ss ";
    const std::wstring input = L" -i \"" + source + L"\" ";
    // The question mark makes the sound track optional; without it a silent recording would fail
    // to map.
    const std::wstring after = L"-map 0:v:0 -map 0:a:0? -c:v ";
    const std::wstring rest =
        L" -b:v 1250k -pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart \"" + output + L"\"";
    struct Case {
        int32_t from, to;
        bool nvenc;
        std::wstring expected;
    };
    const Case cases[] = {
        {10, 25, true, head + L"10" + input + L"-t 15 " + after + L"h264_nvenc" + rest},
        {10, 25, false, head + L"10" + input + L"-t 15 " + after + L"libx264 -preset veryfast" + rest},
        {30, 0, true, head + L"30" + input + after + L"h264_nvenc" + rest},
        {0, 0, false, head + L"0" + input + after + L"libx264 -preset veryfast" + rest},
        {0, 2'147'483'647, false,
         head + L"0" + input + L"-t 2147483647 " + after + L"libx264 -preset veryfast" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (c.nvenc ? " NVENC" : " x264"));
        EXPECT_EQ(toUtf8(vexa::ffmpegCommandLine(
                      exe, exportFfmpegArguments(source, output, c.from, c.to, c.nvenc))),
                  toUtf8(c.expected));
    }
}

// The range includes its start and excludes its end. For 10 to 25, time 99,999,999 is dropped,
// 100,000,000 is written, 249,999,999 is still written and 250,000,000 finishes the stream. An end
// of 0 is open, so it must not be read as a finish at time zero.
TEST(ExportRange, SamplesBeforeTheStartAreDroppedAndTheEndFinishesTheStream) {
    // Sample times count units of 100 nanoseconds, ten million to the second.
    constexpr int64_t second = 10'000'000;
    struct Case {
        int32_t from, to;
        int64_t time;
        SampleStep step;
    };
    const Case cases[] = {
        {0, 0, 0, SampleStep::Write},
        {0, 0, 86'400 * second, SampleStep::Write},  // an open end never finishes
        {10, 25, 10 * second - 1, SampleStep::Drop},
        {10, 25, 10 * second, SampleStep::Write},
        {10, 25, 25 * second - 1, SampleStep::Write},
        {10, 25, 25 * second, SampleStep::Finish},
        {30, 0, 29 * second, SampleStep::Drop},
        {30, 0, 5000 * second, SampleStep::Write},
        // Past 2^31 hundred-nanosecond units: the range is computed in 64 bits.
        {2'147'483'000, 0, 2'147'483'000 * second, SampleStep::Write},
        {0, 2'147'483'647, 2'147'483'647 * second, SampleStep::Finish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " at " + std::to_string(c.time));
        EXPECT_EQ(sampleStep(exportRange(c.from, c.to), c.time), c.step);
    }
    EXPECT_EQ(exportRange(10, 25).start, 10 * second);
}

// The order of the list is the order of the attempts. Media Foundation is in all four lists, so
// there is something to try in each case. The second flag governs both other encoders: when it is
// false, NVENC is left out even if the first flag is true.
TEST(ExportWorker, EncodersAreTriedNvencThenMediaFoundationThenX264) {
    using E = ExportEncoder;
    EXPECT_EQ(exportEncoders(true, true), (std::vector<E>{E::Nvenc, E::MediaFoundation, E::X264}));
    EXPECT_EQ(exportEncoders(false, true), (std::vector<E>{E::MediaFoundation, E::X264}));
    EXPECT_EQ(exportEncoders(true, false), (std::vector<E>{E::MediaFoundation}));
    EXPECT_EQ(exportEncoders(false, false), (std::vector<E>{E::MediaFoundation}));
}

// A result of 0 is success. The two "already exists" errors lead to the next attempt number; the
// other errors tested end the move, since a different number in the name would not cure them.
TEST(ExportWorker, OnlyATakenNameMovesOnToTheNext) {
    EXPECT_EQ(moveStep(0), MoveStep::Moved);
    EXPECT_EQ(moveStep(183), MoveStep::NextName);  // ERROR_ALREADY_EXISTS
    EXPECT_EQ(moveStep(80), MoveStep::NextName);   // ERROR_FILE_EXISTS
    for (const uint32_t error : {2u, 3u, 5u, 32u, 112u, 206u})
        EXPECT_EQ(moveStep(error), MoveStep::GiveUp) << error;
}

TEST(ExportWorker, FfmpegIsStuckOnlyAfterTheLimitWithoutAnyProgress) {
    // The limit is 5,000 and the clock starts at 1,000, so without progress the first stall falls
    // at 6,000. The watch remembers the last progress and when it saw it, so the calls below
    // depend on their order.
    StallWatch watch(5'000, 1'000);
    EXPECT_FALSE(watch.stalled({0, 0}, 5'999));
    EXPECT_TRUE(watch.stalled({0, 0}, 6'000));  // never started writing
    // A stall verdict is not final: bytes moved at 6,100 restart the count, and 11,000 is then
    // only 4,900 later.
    EXPECT_FALSE(watch.stalled({0, 4096}, 6'100));
    EXPECT_FALSE(watch.stalled({48, 4096}, 11'000));
    // The index moved to the front: same size, but it reads and writes.
    EXPECT_FALSE(watch.stalled({48, 9000}, 15'000));
    // The last change was seen at 15,000, so 19,999 is 4,999 later and still allowed, while 20,000
    // reaches the limit.
    EXPECT_FALSE(watch.stalled({48, 9000}, 19'999));
    EXPECT_TRUE(watch.stalled({48, 9000}, 20'000));
}

// Two equal numbers mean that nothing else was copied meanwhile. With 18 against 17 the clipboard
// holds something newer, and the finished copy must not replace it.
TEST(ExportFinished, TheCopyGoesToTheClipboardOnlyWhenAskedAndNothingElseWasCopied) {
    EXPECT_TRUE(copiesWhenFinished(true, 17, 17));
    EXPECT_FALSE(copiesWhenFinished(true, 18, 17));
    EXPECT_FALSE(copiesWhenFinished(false, 17, 17));

    struct Case {
        bool copied, nvenc;
        std::wstring title, text;
        bool sound;
    };
    // A copy on the clipboard decides the text and the sound first; the encoder is mentioned only
    // when nothing was copied, which is why the first two rows expect the same notice.
    const Case cases[] = {
        {true, false, L"MP4 скопирован", L"Вставьте файл в Telegram через Ctrl + V", true},
        {true, true, L"MP4 скопирован", L"Вставьте файл в Telegram через Ctrl + V", true},
        {false, true, L"Копия MP4 готова", L"Кодировщик NVIDIA NVENC", false},
        {false, false, L"Копия MP4 готова", L"Копия лежит рядом с оригиналом", false},
    };
    for (const Case& c : cases) {
        const ExportNotice notice = finishedNotice(c.copied, c.nvenc);
        EXPECT_EQ(toUtf8(notice.title), toUtf8(c.title));
        EXPECT_EQ(toUtf8(notice.text), toUtf8(c.text));
        EXPECT_EQ(notice.fallingSound, c.sound);
    }
}

}  // namespace
}  // namespace library
