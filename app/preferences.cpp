#include "app/preferences.h"

#include <cstddef>
#include <string_view>

namespace app {

namespace {

// Counts the members of an aggregate: the longest brace list it accepts.
struct AnyValue {
    template <typename T> constexpr operator T() const { return T{}; }
};

template <typename T, typename... Values> constexpr size_t memberCount(Values... values) {
    if constexpr (requires { T{values..., AnyValue{}}; }) {
        return memberCount<T>(values..., AnyValue{});
    } else {
        return sizeof...(Values);
    }
}

// No member and no registry name twice; with as many rows as members, every member has its row.
constexpr bool eachRowUnique() {
    const auto rows = preferenceFields();
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (std::wstring_view(rows[i].name()) == rows[j].name()) return false;
            if (rows[i].isFlag() != rows[j].isFlag()) continue;
            if (rows[i].isFlag() ? rows[i].flagMember == rows[j].flagMember
                                 : rows[i].numberMember == rows[j].numberMember)
                return false;
        }
    }
    return true;
}

static_assert(eachRowUnique(), "a member or a registry name has two rows");
static_assert(memberCount<Preferences>() == preferenceFields().size(), "a member of Preferences has no row");

}  // namespace

}  // namespace app
