/*
 * Turns parameter values into the bytes of a saved state and back. EncodeState appends header,
 * entries and checksum through Put. DecodeState checks size, magic, version, count and checksum in
 * that order, and only then reads the entries through Take, so each check may rely on the ones
 * before it.
 */
#include "clap_plugin/state_format.h"

#include <cmath>
#include <cstring>

namespace clap_limiter {
namespace {

constexpr char Magic[8] = {'L', 'K', 'A', 'H', 'D', 'L', 'I', 'M'};
constexpr uint64_t HeaderBytes = sizeof Magic + 4 + 4;
constexpr uint64_t EntryBytes = 4 + 8;
constexpr uint64_t ChecksumBytes = 4;

uint32_t Checksum(const uint8_t* bytes, uint64_t size) {
    uint32_t hash = 2166136261u;
    for (uint64_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Take(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
    return value;
}

} // namespace

std::vector<uint8_t> EncodeState(const StateValues& state) {
    std::vector<uint8_t> out(Magic, Magic + sizeof Magic);
    Put(out, StateVersion, 4);
    Put(out, static_cast<uint64_t>(ParameterCount), 4);
    for (int32_t p = 0; p < ParameterCount; ++p) {
        uint64_t bits = 0;
        std::memcpy(&bits, &state.values[p], sizeof bits);
        Put(out, IdOf(Parameters[p]), 4);
        Put(out, bits, 8);
    }
    Put(out, Checksum(out.data(), out.size()), 4);
    return out;
}

std::optional<StateValues> DecodeState(const uint8_t* bytes, uint64_t size) {
    if (size < HeaderBytes + ChecksumBytes || size > LargestState) return std::nullopt;
    if (std::memcmp(bytes, Magic, sizeof Magic) != 0) return std::nullopt;
    if (Take(bytes + sizeof Magic, 4) != StateVersion) return std::nullopt;
    const uint64_t count = Take(bytes + sizeof Magic + 4, 4);
    // The count comes from 4 bytes, so the product cannot overflow 64 bits, and the exact match
    // keeps each entry read below inside the buffer. Nine entries need 16 + 9 * 12 + 4 = 128
    // bytes.
    if (size != HeaderBytes + count * EntryBytes + ChecksumBytes) return std::nullopt;
    if (Take(bytes + size - ChecksumBytes, 4) != Checksum(bytes, size - ChecksumBytes)) return std::nullopt;
    StateValues state;
    for (int32_t p = 0; p < ParameterCount; ++p) state.values[p] = Parameters[p].defaultValue();
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* entry = bytes + HeaderBytes + k * EntryBytes;
        const uint64_t bits = Take(entry + 4, 8);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        // An infinity or NaN refuses the whole state, even under an unknown id. If an id comes
        // twice, the later value stays.
        if (!std::isfinite(value)) return std::nullopt;
        if (const std::optional<int32_t> index = IndexOf(static_cast<clap_id>(Take(entry, 4))))
            state.values[*index] = value;
    }
    return state;
}

} // namespace clap_limiter
