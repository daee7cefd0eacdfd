#pragma once
#include "updates/manifest.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Putting a downloaded version in place of the running program file: the names beside it, the
// order of the file calls, and which message each failure ends with. The file calls come from
// the caller, so the same sequence runs on real files and in tests that fail or stop it anywhere.
namespace updates {

inline constexpr const wchar_t* pathTooLongText = L"Слишком длинный путь к программе.";
inline constexpr const wchar_t* replaceFailedText = L"Не удалось заменить файл. Проверьте доступ к папке "
                                                    L"программы и свободное место. Старую версию можно "
                                                    L"использовать дальше.";
inline constexpr const wchar_t* zoneFailedText =
    L"Сохраните «Sorvinta» в доступной вам папке на диске NTFS и повторите обновление.";
inline constexpr const wchar_t* startFailedText =
    L"Windows не смогла запустить обновление. Сохранена прежняя версия.";
inline constexpr const wchar_t* rollbackFailedText =
    L"Не удалось вернуть предыдущую версию. Закройте «Sorvinta» и восстановите файл из копии\n";
inline constexpr const wchar_t* installErrorText = L"Ошибка установки обновления.";

// The mark every downloaded file carries, so the new program is treated like any download.
inline constexpr std::string_view zoneMark = "[ZoneTransfer]\r\nZoneId=3\r\n";
inline constexpr std::wstring_view runningVersion = L"1.23.0";
// Longer names would not leave room for the suffixes within the system's 260 characters.
inline constexpr size_t longestProgramPath = 211;

struct SwapNames {
    std::wstring exe;
    std::wstring fresh;   // the downloaded file while it is put in place
    std::wstring zone;    // its internet-zone stream
    std::wstring backup;  // the previous program file, kept after success
    std::wstring commandLine;
    std::wstring directory;
    std::wstring rollbackMessage;
};

// Empty when the system gave no path or one too long.
std::optional<SwapNames> swapNames(std::wstring_view exe, std::uint32_t processId);

// The folder the new program starts in. A drive's root keeps its backslash: "C:" alone names the
// drive's current folder, not its root.
std::wstring programFolder(std::wstring_view exe);

// What installUpdate needs of a finished download job.
struct InstallRequest {
    bool finished = false;
    bool download = false;
    bool failed = true;  // the job stored an error
    std::span<const std::uint8_t> payload;
    std::function<void()> verify;  // the payload check; raises its message as const wchar_t*
};

// The file calls of the swap; each returns false on failure.
struct SwapCalls {
    // Creates `path` only if it does not exist, writes and flushes every byte; on a failure
    // after creating it, deletes it.
    std::function<bool(const std::wstring& path, std::span<const std::uint8_t> bytes)> writeNew;
    std::function<bool(const std::wstring& path)> remove;
    // Write-through and never over an existing file.
    std::function<bool(const std::wstring& from, const std::wstring& to)> move;
    // With exe open sharing read access only, checks that it holds exactly the payload and
    // starts it; everything it opened is closed when it returns.
    std::function<bool(const std::wstring& exe, std::span<const std::uint8_t> payload,
                       const std::wstring& commandLine, const std::wstring& directory)>
        checkAndStart;
};

// The whole installation for the program file `exe` of process `processId`: true when the new
// program runs, otherwise false with the message for the user.
bool installWith(const InstallRequest& request, std::wstring_view exe, std::uint32_t processId,
                 const SwapCalls& calls, std::wstring& message);

}  // namespace updates
