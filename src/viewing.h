#ifndef VIEWING_H
#define VIEWING_H

#include "viewrequest.h"

// Draws as asked and returns the exit status: the same-file guard, then with --info what the run's
// info file gives taken into the request, the inputs read whole, the picture drawn (tiles in
// slots, the map, or the sprite table's frames) and saved as an 8-bit indexed PNG that is put in
// place once complete; "Done ..." then.
int view(const ViewRequest &request);

#endif
