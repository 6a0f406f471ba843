#pragma once

#include <cstdint>

// The number of set bits of x, counted by halves, quarters... in the word itself: the builtin
// becomes a library call unless the target is known to have the instruction, and the packer and
// the sprite cut count bits in their innermost loops.
inline int popcount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}
