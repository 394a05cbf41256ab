// Parameter ids: each setting's id is worked out from its symbol, which
// never changes (saved sessions rest on it), so ids stay the same when the
// table is reordered or grows, and a new setting needs no id written down.
#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <optional>

#include "clap_plugin/setting_table.h"

namespace clap_limiter {

// FNV-1a of the symbol, 32 bits.
constexpr clap_id IdForSymbol(const char* symbol) {
    uint32_t hash = 2166136261u;
    for (const char* c = symbol; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

// The read-only gain reduction meter.
inline constexpr const char* GainReductionSymbol = "gain_reduction";
inline constexpr clap_id GainReductionId = IdForSymbol(GainReductionSymbol);

constexpr clap_id IdOf(Setting setting) { return IdForSymbol(SettingRows[static_cast<int32_t>(setting)].symbol); }

constexpr bool IdsAreDistinct() {
    for (int32_t a = 0; a < SettingCount; ++a) {
        const clap_id id = IdForSymbol(SettingRows[a].symbol);
        if (id == CLAP_INVALID_ID || id == GainReductionId) return false;
        for (int32_t b = a + 1; b < SettingCount; ++b)
            if (id == IdForSymbol(SettingRows[b].symbol)) return false;
    }
    return true;
}
static_assert(IdsAreDistinct(), "two symbols give one parameter id: rename one");

constexpr std::optional<Setting> SettingFor(clap_id id) {
    for (const SettingRow& row : SettingRows)
        if (IdForSymbol(row.symbol) == id) return row.setting;
    return std::nullopt;
}

} // namespace clap_limiter
