#include "library/catalogue_rules.h"

#include "common/wide.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace library {
namespace {

constexpr std::wstring_view orderMarker = L" \u2014 Заказ ";
constexpr std::wstring_view reserveMarker = L" \u2014 резерв";
constexpr std::wstring_view partialSuffix = L".partial.mp4";
constexpr std::wstring_view exportSuffix = L".export.mp4";
// Files this small are headers of recordings that never got a frame.
constexpr uint64_t smallestRecording = 1024;

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Case-insensitive for the two extensions only, which are ASCII.
bool equalsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
    // Equal lengths are settled first, so indexing b by a's size stays in range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = wchar_t(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = wchar_t(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

std::wstring twoDigits(int value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d", value);
    return text;
}

}  // namespace

// Checks the shape only, not the calendar: "2024-99-99" passes, "2024-5-01" fails on its length.
bool isDayFolderName(std::wstring_view name) {
    if (name.size() != 10) return false;
    for (size_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (name[i] != L'-') return false;
        } else if (!isDigit(name[i])) {
            return false;
        }
    }
    return true;
}

bool hasRecordingPrefix(std::wstring_view fileName) {
    return fileName.starts_with(L"Sorvinta ") || fileName.starts_with(L"Векса ");
}

std::wstring_view fileNameOf(std::wstring_view path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::wstring orderNumberOf(std::wstring_view path) {
    const std::wstring_view name = fileNameOf(path);
    const size_t marker = name.find(orderMarker);
    // The last dot ends the number, so dots inside it survive: "Sorvinta 2024-05-01 — Заказ
    // 12.5.mp4" gives "12.5".
    const size_t dot = name.rfind(L'.');
    if (marker == std::wstring_view::npos || dot == std::wstring_view::npos) return {};
    const size_t start = marker + orderMarker.size();
    // Covers an empty number and a last dot that lies before the marker's end; without it dot -
    // start would wrap around to a huge length.
    if (start >= dot) return {};
    return std::wstring(name.substr(start, dot - start));
}

std::wstring recordingDateOf(std::wstring_view path) {
    const std::wstring_view name = fileNameOf(path);
    if (!hasRecordingPrefix(name)) return {};
    // The prefix check guarantees a space here. For "Sorvinta 2024-05-01 10-00-00.mp4" it is at 8
    // and the date starts at 9; a shorter tail is cut by substr and then refused for its length.
    const size_t space = name.find(L' ');
    const std::wstring_view date = name.substr(space + 1, 10);
    return isDayFolderName(date) ? std::wstring(date) : std::wstring();
}

std::wstring joinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (!path.ends_with(L'\\')) path += L'\\';
    path += name;
    return path;
}

bool skippedFromRecent(const FoundEntry& entry, RecordingInProgress recording,
                       std::wstring_view runningExportName) {
    if (entry.directory || entry.reparsePoint) return true;
    if (entry.size <= smallestRecording) return true;
    if (vexa::endsWith(entry.name, partialSuffix)) return true;
    if (!runningExportName.empty() && entry.name == runningExportName) return true;
    if (recording.active && (entry.creation >= recording.since || entry.lastWrite >= recording.since))
        return true;
    const size_t dot = entry.name.rfind(L'.');
    if (dot == std::wstring_view::npos) return true;
    const std::wstring_view extension = entry.name.substr(dot);
    return !equalsAsciiNoCase(extension, L".mp4") && !equalsAsciiNoCase(extension, L".avi");
}

bool isGalleryRecording(const FoundEntry& entry) {
    if (entry.directory || entry.reparsePoint) return false;
    // Both unfinished suffixes end in ".mp4", so they have to be ruled out apart from the
    // extension test.
    return hasRecordingPrefix(entry.name) && !vexa::endsWith(entry.name, partialSuffix) &&
           !vexa::endsWith(entry.name, exportSuffix) &&
           (vexa::endsWith(entry.name, L".mp4") || vexa::endsWith(entry.name, L".avi")) &&
           entry.size > smallestRecording;
}

std::wstring whenText(std::wstring_view fileName, const CalendarTime& written, const CalendarTime& now) {
    const std::wstring time = L"   " + twoDigits(written.hour) + L":" + twoDigits(written.minute) + L":" +
                              twoDigits(written.second);
    // A marker inside the order number is the user's text, not a reserve file.
    const std::wstring_view beforeOrder = fileName.substr(0, fileName.find(orderMarker));
    // Tested before the date, so a reserve file written today reads "Резерв" and not "Сегодня".
    // With no order marker, find returns npos and the whole name is searched.
    if (beforeOrder.find(reserveMarker) != std::wstring_view::npos) return L"Резерв" + time;
    // Compares calendar days, not elapsed hours: a file written at 23:59 shows its date two
    // minutes later.
    if (written.year == now.year && written.month == now.month && written.day == now.day)
        return L"Сегодня" + time;
    wchar_t date[48];
    std::swprintf(date, 48, L"%02d.%02d.%04d", written.day, written.month, written.year);
    return date + time;
}

std::wstring sizeText(uint64_t bytes) {
    // Binary units: 1,572,864 bytes read as "1.5 МБ", and from 1024 of these megabytes up the text
    // switches, so 1536 of them read as "1.5 ГБ".
    const double megabytes = double(bytes) / double(1 << 20);
    // swprintf formats in the C locale unless the program changes it, which this one never does.
    wchar_t text[64];
    if (megabytes >= 1024)
        std::swprintf(text, 64, L"%.1f ГБ", megabytes / 1024);
    else
        std::swprintf(text, 64, L"%.1f МБ", megabytes);
    return text;
}

// A strict order: two entries with the same time and path come before each other in neither
// direction, as the binary searches require. The path makes the order definite when times are
// equal.
bool comesBefore(const RecentEntry& a, const RecentEntry& b) {
    if (a.lastWrite != b.lastWrite) return a.lastWrite > b.lastWrite;
    return a.path > b.path;
}

// upper_bound places a newcomer after its equals, so on a full list an entry equal to the last one
// is the one dropped. The list holds five rows for a moment before the trim.
void insertRecent(std::vector<RecentEntry>& list, RecentEntry entry) {
    const auto place = std::upper_bound(list.begin(), list.end(), entry, comesBefore);
    list.insert(place, std::move(entry));
    if (list.size() > recentLimit) list.pop_back();
}

bool fallsPastLimit(const std::vector<RecentCandidate>& list, uint64_t lastWrite, std::wstring_view path) {
    if (list.size() < recentLimit) return false;
    const RecentEntry& last = list.back().entry;
    // An equal path counts as falling past, matching upper_bound, which would put it fifth. With a
    // fourth row written at 500, a file of 400 is refused and one of 600 is let in.
    return lastWrite != last.lastWrite ? lastWrite < last.lastWrite : path <= last.path;
}

void insertCandidate(std::vector<RecentCandidate>& list, RecentCandidate candidate) {
    const auto place = std::upper_bound(
        list.begin(), list.end(), candidate,
        [](const RecentCandidate& a, const RecentCandidate& b) { return comesBefore(a.entry, b.entry); });
    list.insert(place, std::move(candidate));
    if (list.size() > recentLimit) list.pop_back();
}

RecentEntry withTexts(RecentCandidate candidate, const CalendarTime& now) {
    RecentEntry row = std::move(candidate.entry);
    // The name must view row.path, not the candidate's, whose string has just been moved out;
    // row.path then has to stay unchanged while the texts are made.
    const std::wstring_view name = fileNameOf(row.path);
    row.whenText = whenText(name, candidate.written, now);
    row.sizeText = sizeText(candidate.size);
    row.orderNumber = orderNumberOf(name);
    return row;
}

// "Sorvinta 2024-05-01 10-00-00.mp4" gives "2024-05-01 10-00-00.mp4". The result views the
// caller's string and must not outlive it.
std::wstring_view nameTail(std::wstring_view path) {
    const std::wstring_view name = fileNameOf(path);
    const size_t space = name.find(L' ');
    return space == std::wstring_view::npos ? name : name.substr(space + 1);
}

}  // namespace library
