// Decoding a large photograph at a fraction of its size. JPEG's decoder scales by 1/2, 1/4 or 1/8 inside its DCT,
// which saves most of a full decode's cost; other decoders would only rescale the whole image afterwards, so they
// decode it whole.
//
// Pure functions; safe from any thread.
#pragma once

#include <QImageReader>
#include <QSize>

namespace app::state::reduced_decode {

// The largest of 8, 4 and 2 that `side` may be divided by and still be at least `least`; 1 when none.
int reduction(int side, int least);

// Asks `reader` for its image at 1/`reduction` of its stored size `stored` (as the file holds it, before any turn of
// its orientation) when it is a JPEG; returns the reduction asked for, 1 when none.
int request(QImageReader& reader, QSize stored, int reduction);

}  // namespace app::state::reduced_decode
