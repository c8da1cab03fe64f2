#include "state/reduced_decode.hpp"

namespace app::state::reduced_decode {

int reduction(int side, int least) {
  for (const int reduction : {8, 4, 2}) {
    if (side / reduction >= least) return reduction;
  }
  return 1;
}

int request(QImageReader& reader, QSize stored, int reduction) {
  if (reduction <= 1 || !stored.isValid() || stored.isEmpty() || reader.format() != "jpeg" ||
      !reader.supportsOption(QImageIOHandler::ScaledSize)) {
    return 1;
  }
  // libjpeg rounds the scaled size up; asking for exactly that size leaves nothing for Qt to rescale.
  reader.setScaledSize({(stored.width() + reduction - 1) / reduction, (stored.height() + reduction - 1) / reduction});
  return reduction;
}

}  // namespace app::state::reduced_decode
