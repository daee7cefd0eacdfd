#include "recorder/output_path.h"

#include "common/error.h"
#include "common/handle.h"
#include "common/wide.h"
#include "recorder/mp4_boxes.h"
#include "recorder/recording_names.h"

namespace vexa {

namespace {

constexpr int candidateCount = 1000;
constexpr int reserveFramesPerSecond = 2;
constexpr int finishedCheckAttempts = 6;
constexpr DWORD sharingRetryMs = 60;
// No file this small holds a playable recording: the headers alone take about as much.
constexpr uint64_t minimumFinishedSize = 224;

constexpr wchar_t tooLongMessage[] = L"Слишком длинный путь. Выберите папку ближе к корню диска.";
constexpr wchar_t cannotCreateMessage[] = L"Не удаётся создать видео. Проверьте папку и свободное место.";

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isNameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Creates the file empty, so that no other writer takes the name; 0 or the system error.
DWORD createEmptyFile(const std::wstring& path) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? 0 : GetLastError();
}

LocalStamp localStamp() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool readAt(HANDLE file, uint64_t offset, void* into, size_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(file, into, static_cast<DWORD>(length), &read, &at) && read == length;
}

}  // namespace

std::wstring makeOutputPath(const std::wstring& saveFolder, bool avi) {
    // One reading of the clock: every candidate of this call carries the same time.
    const LocalStamp stamp = localStamp();
    const std::wstring dayFolder = dayFolderPath(saveFolder, stamp);
    if (!CreateDirectoryW(dayFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        fail(L"Не удаётся создать папку за " + dateText(stamp) + L". Выберите другую папку.");
    // A junction or link could lead anywhere, even to another disk.
    const DWORD attributes = GetFileAttributesW(dayFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        fail(L"Папка за этот день недоступна. Выберите другую папку.");

    const std::wstring stem = recordingStem(dayFolder, stamp);
    const std::wstring extension = avi ? L".avi" : partialMp4Extension;
    for (int i = 0; i < candidateCount; ++i) {
        const std::wstring candidate = candidateName(stem, i);
        // An MP4 must find its final name and its first reserve name free when it finishes.
        if (!avi && (exists(candidate + L".mp4") || exists(reservePath(candidate, 0)))) continue;
        const std::wstring path = candidate + extension;
        if (path.size() > maxPathLength) fail(tooLongMessage);
        const DWORD error = createEmptyFile(path);
        if (error == 0) return path;
        if (!isNameTaken(error)) fail(cannotCreateMessage);
    }
    fail(L"Не удалось подобрать имя записи.");
}

void openReserveAvi(ReserveAvi& reserve) {
    const std::wstring path = reservePath(reserve.base, reserve.files.size());
    if (path.size() > maxPathLength) fail(tooLongMessage);
    const DWORD error = createEmptyFile(path);
    if (isNameTaken(error)) fail(L"Файл резерва уже существует. Повторите запись.");
    if (error != 0) fail(cannotCreateMessage);
    // Listed before the writer opens, so that a failed open still leaves the file accounted for.
    reserve.files.push_back(path);
    reserve.writer.open(path, reserve.size.width, reserve.size.height, reserveFramesPerSecond, reserve.sound);
}

bool isFinishedFile(const std::wstring& path) {
    UniqueFile file;
    for (int attempt = 1; attempt <= finishedCheckAttempts; ++attempt) {
        // Sharing read only: nobody may still be writing to a file called finished.
        file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) break;
        if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
        if (attempt < finishedCheckAttempts) Sleep(sharingRetryMs);
    }
    if (!file) return false;

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) <= minimumFinishedSize)
        return false;
    if (!FlushFileBuffers(file.get())) return false;
    if (!endsWith(path, partialMp4Extension)) return true;

    return fileHasMoovAndMdat(file.get(), static_cast<uint64_t>(size.QuadPart));
}

bool fileHasMoovAndMdat(HANDLE file, uint64_t fileSize) {
    return hasMoovAndMdat(fileSize, [file](uint64_t offset, void* into, size_t length) {
        return readAt(file, offset, into, length);
    });
}

}  // namespace vexa
