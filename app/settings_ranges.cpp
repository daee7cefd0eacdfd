#include "app/settings_ranges.h"

#include <algorithm>

namespace app {

bool acceptFlag(const FlagSetting& setting, std::optional<uint32_t> stored) {
    return stored ? *stored != 0 : setting.defaultValue;
}

uint32_t acceptNumber(const NumberSetting& setting, std::optional<uint32_t> stored) {
    if (!stored) return setting.defaultValue;
    if (setting.outside == NumberSetting::clamp) return std::clamp(*stored, setting.low, setting.high);
    return *stored >= setting.low && *stored <= setting.high ? *stored : setting.defaultValue;
}

std::optional<std::wstring> acceptText(const TextSetting& setting, std::wstring_view stored) {
    const std::wstring_view text = stored.substr(0, stored.find(L'\0'));
    if (text.size() > setting.maxLength) return std::nullopt;
    return std::wstring(text);
}

const QualityPreset& qualityPreset(uint32_t quality) {
    return qualityPresets[quality < std::size(qualityPresets) ? quality : 0];
}

std::wstring_view qualityRowText(uint32_t quality, bool eco) {
    if (!eco) return qualityPreset(quality).label;
    return qualityPreset(quality).avi ? L"Эко · AVI · 540p · 15 к/с" : L"Эко · MP4 · 540p · 15 к/с";
}

}  // namespace app
