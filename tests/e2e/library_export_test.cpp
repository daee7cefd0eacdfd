// The gallery and the export inside the real Sorvinta.exe: the gallery opened by its button and
// searched as the user types, the test FFmpeg bridge chosen through the options menu, copies
// made from the gallery and judged with ffprobe, the exit held back while one is made, and the
// export that only Media Foundation could make, which fails under Wine.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

// The three names show the naming rule under test: "— Telegram" goes between the time and the
// order number, and a repeated copy puts "(2)" right after "Telegram". The order number stays last
// in each of them.
constexpr const char* sourceName = "Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4";
constexpr const char* firstCopyName = "Sorvinta 2025-03-14 09-05-33 — Telegram — Заказ 77.mp4";
constexpr const char* secondCopyName = "Sorvinta 2025-03-14 09-05-33 — Telegram (2) — Заказ 77.mp4";
// Compared whole with the text of the box, so a change of wording in the program has to be made
// here too.
constexpr const char* failedText = "Не удалось подготовить MP4. Проверьте длительность, свободное место и "
                                   "поддержку кодека. Исходник сохранён.";

void librarySettings(const fs::path& folder) {
    // Called before the program is started, so that it starts with these values. "reg-clear" comes
    // first, so a caller that needs another setting must write it after this call, as the
    // compressing test does with AutoCompress.
    drive({"reg-clear", "reg-dword", "Quality", "3", "reg-dword", "Sound", "0", "reg-dword", "Adaptive", "0",
           "reg-text", "Videos", judge::windowsPath(folder)});
}

// 8 s of H.264 and AAC, 320 × 240 at 15 frames a second: red up to 2 s, green from 2 to 6 s,
// blue after, so a copy of 2 to 6 s is green from its first picture to its last.
bool makeSource(const fs::path& file) {
    // Inputs are counted in the order of the -i arguments: 0 to 2 are the colours that concat
    // joins into [v], and 3 is the tone that "3:a" takes. Adding or moving an input means changing
    // both the filter and the map. The picture comes to 30 + 60 + 30 = 120 frames.
    const judge::Outcome made = judge::run({"ffmpeg",
                                            "-nostdin",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "color=c=red:s=320x240:r=15:d=2",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "color=c=green:s=320x240:r=15:d=4",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "color=c=blue:s=320x240:r=15:d=2",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=8",
                                            "-filter_complex",
                                            "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]",
                                            "-map",
                                            "[v]",
                                            "-map",
                                            "3:a",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "96k",
                                            file.string()});
    // The exit code alone is not taken as proof; the file must be there as well.
    return made.exitCode == 0 && fs::exists(file);
}

// The top-level boxes of an MP4 in file order.
std::vector<std::string> topLevelBoxes(const fs::path& file) {
    // The walk reads only the box headers and jumps from one to the next by size, so boxes nested
    // inside moov are not listed.
    const std::vector<uint8_t> bytes = judge::readFile(file);
    std::vector<std::string> boxes;
    uint64_t at = 0;
    // A header is 8 bytes, 4 of size and 4 of type; a shorter tail ends the walk.
    while (at + 8 <= bytes.size()) {
        // The size is big-endian and counts its own header: 00 00 00 20 gives 32, so the next box
        // starts 32 bytes further on. The widening to 64 bits comes before the shifts, which keeps
        // a first byte of 0x80 or more from going through a signed int.
        uint64_t size = (uint64_t{bytes[at]} << 24) | (uint64_t{bytes[at + 1]} << 16) |
                        (uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // A size of 1 means that the real size is in the 8 bytes after the type. When those bytes
        // are cut off the size stays 1, and the check below ends the walk.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | bytes[at + 8 + i];
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of the file, so it becomes the last
            // one listed.
            size = bytes.size() - at;
        }
        boxes.push_back(type);
        // A size smaller than the header is malformed, and a size of 0 to 7 could leave the walk
        // on the same box or inside its header. The type has already been added, so the failure
        // message still shows where the walk stopped.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// The first match counts. The result is signed so that a missing box is -1, and since -1 is less
// than any real place, a caller comparing two places must first check that the smaller one was
// found.
ptrdiff_t indexOf(const std::vector<std::string>& boxes, const std::string& type) {
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i] == type) return static_cast<ptrdiff_t>(i);
    return -1;
}

// Every file below `folder`, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::path& file : judge::filesIn(folder, ""))
        names.push_back(fs::relative(file, folder).string());
    return names;
}

bool waitForFile(const fs::path& file, int ms) {
    const auto start = std::chrono::steady_clock::now();
    // The file is looked for before the time is checked, so one that is already there succeeds
    // even with a limit of 0. Only its presence is tested, not its size or whether it is finished;
    // the callers wait for the notice as well before they read the copy.
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Printed for the test log only; no check depends on it.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s appeared after %lld ms\n", file.filename().c_str(),
                static_cast<long long>(waited.count()));
    return true;
}

// The test FFmpeg, named as the options menu wants it, chosen through the menu's NVENC entry
// (the 12th, counting the submenu and not the separator), its question and its file dialog.
// The program tests it at once; a failed test would leave its warning box up.
judge::Outcome chooseBridge(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path bridge = folder / "ffmpeg.exe";
    // SORVINTA_WIN_BUILD must be set and name the folder that holds tests/tools/ffmpeg.exe. This
    // form of copy_file throws when the copy fails, which fails the test here and not later in the
    // dialogs.
    fs::copy_file(fs::path(std::getenv("SORVINTA_WIN_BUILD")) / "tests/tools/ffmpeg.exe", bridge,
                  fs::copy_options::overwrite_existing);
    // The steps follow the order in which the program asks: menu, question, file dialog. The boxes
    // are counted last, after the dialog has gone and the program responds again, because an
    // earlier count could miss the warning of a failed test. Callers want "b" to be "0";
    // "m.found", "q.found" and "f.found" tell which step was not reached.
    return drive({"command",
                  "18",
                  "popup",
                  "m",
                  "5000",
                  "ddddddddddddr",
                  "question",
                  "q",
                  "5000",
                  "1",
                  "sleep",
                  "500",
                  "folder-dialog",
                  "f",
                  "10000",
                  judge::windowsPath(bridge),
                  "wait-no-window",
                  "d",
                  "#32770",
                  "10000",
                  "responds",
                  "r",
                  "20000",
                  "sleep",
                  "300",
                  "boxes",
                  "b"});
}

// The gallery opened by its button with `name` selected by a click; "index" is its place in the
// list, empty when it is not listed.
judge::Outcome galleryAt(const std::string& name) {
    judge::Outcome listed = drive({"command", "16", "gallery", "g", "5000"});
    // A missing count reads as 0 and skips the loop. If two rows had the same name, the later one
    // would be taken, since each match overwrites "index".
    for (int i = 0; i < std::atoi(listed["g.count"].c_str()); ++i)
        if (listed["g." + std::to_string(i)] == name) listed.facts["index"] = std::to_string(i);
    // Nothing is clicked for a name that is not listed, and the gallery is left open.
    if (!listed["index"].empty()) drive({"gallery-select", listed["index"]});
    return listed;
}

// One of the gallery's acting buttons pressed on `name`, then `after` as soon as the gallery is
// gone; `range` first types the two range fields.
judge::Outcome actInGallery(const std::string& name, const std::string& button,
                            const std::vector<std::string>& range,
                            const std::vector<std::string>& after = {}) {
    const judge::Outcome listed = galleryAt(name);
    // The result then has no "x", so a caller's check that the gallery has gone fails instead of
    // passing on a click that was never made.
    if (listed["index"].empty()) return listed;
    std::vector<std::string> steps;
    // Only a pair is typed. An empty list leaves the fields untouched, while a pair of empty
    // strings does type into both.
    if (range.size() == 2) steps = {"gallery-type", "304", range[0], "gallery-type", "305", range[1]};
    // The gallery is read as "r" just before the click, because the click closes it; this is the
    // last chance to see the selection and the range that the button acts on.
    steps.insert(steps.end(), {"gallery", "r", "0", "gallery-click", button, "gallery-gone", "x", "5000"});
    // These run in the same drive call, with no new call in between, so they can catch the program
    // while it is still making the copy.
    steps.insert(steps.end(), after.begin(), after.end());
    judge::Outcome out = drive(steps);
    // insert keeps the facts already there, so the later ones win where a label repeats; the
    // listing adds "index" and its "g." facts.
    out.facts.insert(listed.facts.begin(), listed.facts.end());
    return out;
}

judge::Outcome exportFromGallery(const std::string& name, const std::string& from, const std::string& to,
                                 const std::vector<std::string>& after = {}) {
    return actInGallery(name, "309", {from, to}, after);
}

// The best match of the shown notice with this content within a few seconds: it fades in.
int settledNoticeMatch(const std::string& title, const std::string& text, const std::string& file) {
    // Up to ten looks, 300 ms apart, ending early at 990, the score the callers ask for. The best
    // score is kept and not the last one, so a notice that is already fading out does not spoil an
    // earlier good match.
    int best = 0;
    for (int i = 0; i < 10 && best < 990; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        best = std::max(best, noticeMatch(title, text, file));
    }
    return best;
}

TEST(ProgramExport, TheBridgeChosenInTheMenuMakesFourSecondsOfTheRangeAsTheTelegramCopyThenNumberTwo) {
    const fs::path folder = judge::freshFolder("export-bridge");
    const fs::path source = folder / sourceName;
    ASSERT_TRUE(makeSource(source));
    // Kept in memory to compare with the file byte by byte once both copies are made.
    const std::vector<uint8_t> original = judge::readFile(source);
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());

    // The bridge goes into a folder of its own, so that ffmpeg.exe does not appear in the list of
    // names checked at the end.
    const judge::Outcome chosen = chooseBridge(judge::freshFolder("export-bridge-ffmpeg"));
    ASSERT_EQ(chosen["m.found"], "1") << chosen.output;
    ASSERT_EQ(chosen["q.found"], "1") << chosen.output;
    ASSERT_EQ(chosen["f.found"], "1") << chosen.output;
    ASSERT_EQ(chosen["b"], "0") << "the bridge failed the NVENC test: " << chosen.output;

    const judge::Outcome first = exportFromGallery(sourceName, "2", "6");
    ASSERT_EQ(first["g.found"], "1") << first.output;
    ASSERT_FALSE(first["index"].empty()) << "the source is not listed: " << first.output;
    // Typing the range must not have moved the selection away from the clicked row.
    EXPECT_EQ(first["r.selected"], first["index"]);
    EXPECT_EQ(first["r.from"], "2");
    EXPECT_EQ(first["r.to"], "6");
    ASSERT_EQ(first["x"], "1") << "the gallery stayed up: " << first.output;
    const fs::path copy = folder / firstCopyName;
    ASSERT_TRUE(waitForFile(copy, 60'000)) << "no copy: " << ::testing::PrintToString(namesIn(folder));
    // NVENC came first, through the bridge's software encoder.
    EXPECT_GE(settledNoticeMatch("Копия MP4 готова", "Кодировщик NVIDIA NVENC", judge::windowsPath(copy)),
              990);

    // The second copy of the same range takes the next name. Exit meanwhile only says to wait.
    const judge::Outcome second =
        exportFromGallery(sourceName, "2", "6", {"command", "14", "question", "e", "5000", "1"});
    ASSERT_EQ(second["x"], "1") << second.output;
    // The box proves that the exit was asked for while the export was still running. With the copy
    // already finished, the program would have had nothing to wait for.
    ASSERT_EQ(second["e.found"], "1") << "no box while the copy was made: " << second.output;
    EXPECT_EQ(second["e.text"], "Дождитесь окончания подготовки MP4.");
    EXPECT_EQ(second["e.caption"], caption);
    EXPECT_EQ(second["e.owned"], "1");
    const fs::path numbered = folder / secondCopyName;
    // The refused exit must not have stopped the export either: the second copy still has to
    // appear.
    ASSERT_TRUE(waitForFile(numbered, 60'000)) << ::testing::PrintToString(namesIn(folder));
    EXPECT_GE(settledNoticeMatch("Копия MP4 готова", "Кодировщик NVIDIA NVENC", judge::windowsPath(numbered)),
              990);
    EXPECT_EQ(program.exit(), 0) << "the exit once the copy is made";

    EXPECT_EQ(judge::readFile(source), original) << "the source is never changed";
    // The names are expected in byte order: after "Telegram " the "(" sorts before the dash, and
    // the Latin "T" sorts before the Cyrillic letter that begins the order number.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{secondCopyName, firstCopyName, sourceName}))
        << "no work file is left";
    for (const fs::path& made : {copy, numbered}) {
        SCOPED_TRACE(made.filename().string());
        const judge::Probe p = judge::probe(made);
        EXPECT_EQ(p.codec, "h264");
        EXPECT_EQ(p.audioCodec, "aac");
        EXPECT_EQ(p.width, 320);
        // The margin of 0.15 s is a little over two frames, which last 0.133 s at 15 a second.
        EXPECT_NEAR(p.duration, 4.0, 0.15);
        const std::vector<std::string> boxes = topLevelBoxes(made);
        // This must stop the test: a missing moov gives -1, which would pass the comparison below.
        // A missing mdat needs no such check, since nothing found is below -1.
        ASSERT_GE(indexOf(boxes, "moov"), 0) << ::testing::PrintToString(boxes);
        // With moov ahead of mdat a player can start before it has the whole file.
        EXPECT_LT(indexOf(boxes, "moov"), indexOf(boxes, "mdat")) << "the index comes first";
        // Green throughout: nothing from before 2 s or after 6 s.
        const std::vector<judge::Frame::Rgb> pixels = judge::pixelPerFrame(made, 160, 120);
        // 4 s at 15 frames a second are 60 pictures; one pixel is taken from the middle of each
        // 320 × 240 frame.
        EXPECT_NEAR(static_cast<double>(pixels.size()), 60.0, 2.0);
        // {0, 128, 0} is the green that FFmpeg draws for "green". A single red or blue picture at
        // either end would show that the cut was off, and near leaves room for what encoding does
        // to the colour.
        int otherColours = 0;
        for (const judge::Frame::Rgb& pixel : pixels)
            if (!judge::near(pixel, {0, 128, 0})) ++otherColours;
        EXPECT_EQ(otherColours, 0);
    }
}

TEST(ProgramExport, WithNoFfmpegChosenMediaFoundationCannotEncodeHereSoItFailsAndLeavesOnlyTheSource) {
    const fs::path folder = judge::freshFolder("export-no-ffmpeg");
    const fs::path source = folder / sourceName;
    ASSERT_TRUE(makeSource(source));
    const std::vector<uint8_t> original = judge::readFile(source);
    // The clearing inside this call matters here: the test needs a program with no FFmpeg chosen,
    // whatever the test before it picked.
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());

    // Both fields empty: the whole file.
    const judge::Outcome failed = exportFromGallery(sourceName, "", "", {"question", "e", "60000", "1"});
    ASSERT_EQ(failed["x"], "1") << failed.output;
    // The box gets up to a minute, because it comes after the gallery has closed and the export
    // has been tried.
    ASSERT_EQ(failed["e.found"], "1") << failed.output;
    EXPECT_EQ(failed["e.text"], failedText);
    EXPECT_EQ(failed["e.caption"], caption);
    EXPECT_EQ(failed["e.owned"], "1");
    EXPECT_EQ(program.exit(), 0) << "no export holds the exit back any more";
    // Neither a partial copy nor a work file may remain after the failure.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{sourceName});
    EXPECT_EQ(judge::readFile(source), original);
}

TEST(ProgramExport, WithCompressingOnTheGallerysCopyHandsOverTheSmallCopyAndACopyIsHandedOverAsItIs) {
    const fs::path folder = judge::freshFolder("export-compress");
    const fs::path source = folder / sourceName;
    ASSERT_TRUE(makeSource(source));
    librarySettings(folder);
    // Written after librarySettings, which clears the registry values, and before the program
    // starts. The clipboard is emptied so that the wait below cannot be met by something left
    // there earlier.
    drive({"reg-dword", "AutoCompress", "1", "clipboard-clear"});
    Program program;
    ASSERT_TRUE(program.ready());
    // The small copy needs a working encoder, so the bridge has to be chosen before the gallery's
    // copy button is pressed.
    ASSERT_EQ(chooseBridge(judge::freshFolder("export-compress-ffmpeg"))["b"], "0");

    const fs::path copy = folder / firstCopyName;
    const judge::Outcome handed =
        actInGallery(sourceName, "308", {}, {"clipboard-wait", "k", "60000", judge::windowsPath(copy)});
    // No range was typed, so the copy runs the full 8 s. The clipboard must hold the Telegram
    // copy, not the source that was selected.
    ASSERT_EQ(handed["x"], "1") << handed.output;
    EXPECT_EQ(handed["k.count"], "1") << handed.output;
    EXPECT_EQ(handed["k.0"], judge::windowsPath(copy));
    EXPECT_GE(settledNoticeMatch("MP4 скопирован", "Вставьте файл в Telegram через Ctrl + V",
                                 judge::windowsPath(copy)),
              990);
    EXPECT_NEAR(judge::probe(copy).duration, 8.0, 0.15) << "the whole recording";

    // The copy's own copy is that file, at once, with no export.
    drive({"clipboard-clear"});
    const judge::Outcome direct =
        actInGallery(firstCopyName, "308", {}, {"clipboard-wait", "k", "5000", judge::windowsPath(copy)});
    ASSERT_EQ(direct["x"], "1") << direct.output;
    EXPECT_EQ(direct["k.0"], judge::windowsPath(copy));
    // The title differs from the one shown after an export, "MP4 скопирован", which tells the two
    // ways apart even though the clipboard ends up with the same file.
    EXPECT_GE(settledNoticeMatch("Видео скопировано", "Вставьте файл в Telegram через Ctrl + V", ""), 990);
    EXPECT_EQ(program.exit(), 0);
    // Handing over the copy must not have made a "Telegram (2)" from it.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{firstCopyName, sourceName}));
}

// Recordings of both prefixes in the folder and a day folder, written in the opposite order to
// their names, next to what the gallery must leave out.
struct GalleryFixture {
    std::vector<std::string> newestFirst;  // file names as the gallery lists them
};

GalleryFixture galleryFixture(const fs::path& folder) {
    // Listed newest first by the time in the name, and newestFirst keeps this order; the tests
    // below refer to the entries by their place here.
    const std::vector<std::string> recordings = {
        "2025-11-02/Sorvinta 2025-11-02 12-00-00.avi",
        "2025-11-02/Sorvinta 2025-11-02 08-15-00 — Заказ 77.avi",
        "Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4",
        "Векса 2024-12-31 23-59-59 — Заказ Б-5.mp4",
    };
    // Their names carry later dates than any recording, so one that slipped through would be
    // expected at the top of the list. Two of them also contain "77", which the searches look for.
    const std::vector<std::string> leftOut = {
        "Sorvinta 2025-11-03 10-00-00 — Telegram.4242.123456.export.mp4",  // an export being made
        "Sorvinta 2025-11-04 10-00-00 — Заказ 77.mp4",                     // too small to be one
        "notes 2025-11-05 — Заказ 77.mp4",
    };
    // The day folder must exist first: an ofstream does not create folders, and its failure would
    // go unnoticed here.
    fs::create_directories(folder / "2025-11-02");
    const auto now = fs::file_time_type::clock::now();
    GalleryFixture fixture;
    for (size_t i = 0; i < recordings.size(); ++i) {
        const fs::path file = folder / recordings[i];
        std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
        // The first name gets a time 4 hours back and the last only 1 hour back. Sorting by file
        // time would therefore give exactly the reverse of the expected list.
        fs::last_write_time(file, now - std::chrono::hours(recordings.size() - i));
        fixture.newestFirst.push_back(file.filename().string());
    }
    // Index 1 is the file that must be too small, with 10 bytes; the others have the 4096 bytes of
    // a real entry. Reordering leftOut means changing this index.
    for (size_t i = 0; i < leftOut.size(); ++i)
        std::ofstream(folder / leftOut[i], std::ios::binary) << std::string(i == 1 ? 10 : 4096, 'x');
    return fixture;
}

// A label that was not found has no count, which reads as 0 and gives an empty list.
std::vector<std::string> listed(const judge::Outcome& out, const std::string& label) {
    std::vector<std::string> names;
    for (int i = 0; i < std::atoi(out[label + ".count"].c_str()); ++i)
        names.push_back(out[label + "." + std::to_string(i)]);
    return names;
}

// The ids come out in rising order with a space after each, so all four give "306 307 308 309 "
// with the trailing space, and none gives an empty string.
std::string enabledActions(const judge::Outcome& out, const std::string& label) {
    std::string ids;
    for (int id = 306; id <= 309; ++id)
        if (out[label + "." + std::to_string(id) + ".enabled"] == "1") ids += std::to_string(id) + " ";
    return ids;
}

TEST(ProgramGallery, ItsButtonListsTheRecordingsNewestFirstAndTheSearchFieldsFilterAsTheUserTypes) {
    const fs::path folder = judge::freshFolder("gallery-program");
    const GalleryFixture fixture = galleryFixture(folder);
    const std::vector<std::string>& all = fixture.newestFirst;
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());

    const judge::Outcome opened = drive({"command", "16", "gallery", "g", "5000"});
    ASSERT_EQ(opened["g.found"], "1") << opened.output;
    EXPECT_EQ(opened["g.caption"], "Sorvinta — Галерея");
    EXPECT_EQ(opened["g.owned"], "1");
    EXPECT_EQ(opened["g.focus"], "301") << "the order-number search has the focus";
    EXPECT_EQ(listed(opened, "g"), all);
    EXPECT_EQ(opened["g.selected"], "0");
    EXPECT_EQ(opened["g.status"], "Найдено видео  ·  4");
    EXPECT_EQ(enabledActions(opened, "g"), "306 307 308 309 ");

    struct Typing {
        const char* field;
        const char* text;
        std::vector<std::string> shown;
    };
    // The rows depend on each other, because a field keeps its text until it is typed into again.
    // "77" alone finds all[1] and all[2], as it also matches inside "A-177"; typed again while the
    // date field holds "2025-03", it finds only all[2]. "31.12" then finds nothing, since all[3]
    // has that date but not "77". The small "a-1" and "б-5" show that case does not matter in
    // Latin or Cyrillic, and the dates are tried in both notations.
    const Typing typings[] = {
        {"301", "77", {all[1], all[2]}},
        {"301", "a-1", {all[2]}},
        {"301", "б-5", {all[3]}},
        {"301", "", all},
        {"302", "02.11.2025", {all[0], all[1]}},
        {"302", "2025-03", {all[2]}},
        {"301", "77", {all[2]}},
        {"302", "31.12", {}},
    };
    for (const Typing& typing : typings) {
        SCOPED_TRACE(std::string(typing.field) + " " + typing.text);
        // The gallery is read with no waiting time and no button is pressed: typing alone must
        // have changed the list.
        const judge::Outcome out = drive({"gallery-type", typing.field, typing.text, "gallery", "g", "0"});
        EXPECT_EQ(listed(out, "g"), typing.shown);
        if (typing.shown.empty()) {
            EXPECT_EQ(out["g.status"], "Нет записей по этому запросу");
            EXPECT_EQ(enabledActions(out, "g"), "");
            // With no rows there is no selection, and the four action buttons have nothing to act
            // on.
            EXPECT_EQ(out["g.selected"], "-1");
        } else {
            EXPECT_EQ(out["g.status"], "Найдено видео  ·  " + std::to_string(typing.shown.size()));
            EXPECT_EQ(enabledActions(out, "g"), "306 307 308 309 ");
            // Each search that finds something puts the selection back on the first row.
            EXPECT_EQ(out["g.selected"], "0");
        }
    }

    // Closed, it leaves the program free to open it again, with fresh searches.
    const judge::Outcome closed = drive({"gallery-click", "2", "gallery-gone", "x", "5000", "responds", "r",
                                         "5000", "command", "16", "gallery", "g", "5000"});
    EXPECT_EQ(closed["x"], "1") << closed.output;
    ASSERT_EQ(closed["g.found"], "1") << closed.output;
    // The last search left "77" and "31.12" in the fields and an empty list, so the full list
    // proves that neither text was kept.
    EXPECT_EQ(listed(closed, "g"), all);
    drive({"gallery-click", "2", "gallery-gone", "x", "5000"});
    EXPECT_EQ(program.exit(), 0);
}

}  // namespace
