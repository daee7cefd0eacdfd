#include "recorder/recording_names.h"

#include "common/wide.h"

#include <cwchar>

namespace vexa {

namespace {

constexpr size_t partialLength = sizeof(partialMp4Extension) / sizeof(wchar_t) - 1;

}  // namespace

std::wstring dateText(const LocalStamp& stamp) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u-%02u-%02u", unsigned{stamp.year}, unsigned{stamp.month},
                  unsigned{stamp.day});
    return text;
}

std::wstring dayFolderPath(const std::wstring& saveFolder, const LocalStamp& stamp) {
    std::wstring folder = saveFolder;
    if (!endsWith(folder, L"\\")) folder += L'\\';
    return folder + dateText(stamp);
}

std::wstring recordingStem(const std::wstring& dayFolder, const LocalStamp& stamp) {
    wchar_t time[32];
    std::swprintf(time, 32, L" %02u-%02u-%02u", unsigned{stamp.hour}, unsigned{stamp.minute},
                  unsigned{stamp.second});
    return dayFolder + L"\\Sorvinta " + dateText(stamp) + time;
}

std::wstring candidateName(const std::wstring& stem, int index) {
    if (index <= 0) return stem;
    return stem + L" (" + decimal(index + 1) + L")";
}

std::wstring reserveBase(const std::wstring& partialPath) {
    if (partialPath.size() < partialLength) return partialPath;
    return partialPath.substr(0, partialPath.size() - partialLength);
}

std::wstring reservePath(const std::wstring& base, size_t filesMadeSoFar) {
    std::wstring path = base + reserveMark;
    if (filesMadeSoFar > 0) path += L" " + decimal(static_cast<long long>(filesMadeSoFar) + 1);
    return path + L".avi";
}

std::wstring finalMp4Path(const std::wstring& partialPath) {
    return reserveBase(partialPath) + L".mp4";
}

}  // namespace vexa
