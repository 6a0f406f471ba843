/* Draws the sample picture in a terminal from the arrays that kestrine --c writes, as a game would
 * read them: the map names each cell's tile, palette and mirrors, the tile data holds each tile's
 * pixel indexes (linear layout: two pixels a byte, the left one in the high four bits), and the
 * palette file holds 12-bit colours. Darker colours are denser characters.
 *
 *   kestrine -l --unique --map kestrel.map --c kestrel.c --header kestrel.h \
 *       samples/kestrel.png kestrel.bin kestrel.pal
 *   cc -I. samples/kestrel-demo.c kestrel.c -o kestrel-demo && ./kestrel-demo
 */
#include "kestrel.h"

#include <stdio.h>

/* A little-endian 16-bit word of an array, as the files hold them. */
static unsigned word(const unsigned char *bytes, unsigned i)
{
    return bytes[2 * i] | (unsigned) bytes[2 * i + 1] << 8;
}

int main(void)
{
    static const char shades[] = " .:-=+*#%@";
    unsigned x, y;
    for (y = 0; y < kestrel_MAP_HEIGHT * 8; ++y) {
        for (x = 0; x < kestrel_MAP_WIDTH * 8; ++x) {
            const unsigned entry = word(kestrel_map, y / 8 * kestrel_MAP_WIDTH + x / 8);
            const unsigned tile = (entry & 0x1FF) | (entry >> 13 & 1) << 9;
            const unsigned palette = entry >> 9 & 0xF;
            const unsigned px = entry & 0x4000 ? 7 - x % 8 : x % 8, py = entry & 0x8000 ? 7 - y % 8 : y % 8;
            const unsigned char pair = kestrel_tiles[(tile - kestrel_TILE_BASE) * 32 + py * 4 + px / 2];
            const unsigned index = px % 2 ? pair & 0xF : pair >> 4;
            const unsigned color = word(kestrel_palettes, (palette - kestrel_PALETTE_BASE) * 16 + index);
            const unsigned light = (color >> 8) * 3 + (color >> 4 & 0xF) * 6 + (color & 0xF);
            putchar(shades[9 - light * 10 / 151]);
        }
        putchar('\n');
    }
    return 0;
}
