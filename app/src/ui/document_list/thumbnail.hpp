// The pieces that stand in a document's thumbnail place in the list: the thumbnail image itself and the card shown
// when the thumbnail could not be loaded, once at tile size and once at row size. Neither sends a message. Main
// thread only, like the widgets they build.
#pragma once

#include "toolkit/image.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::thumbnail {

struct Sizing {
  toolkit::Length width = toolkit::Shrink;
  toolkit::Length height = toolkit::Shrink;
  toolkit::ContentFit content_fit = toolkit::ContentFit::Contain;
};

// The image at that size and fit, in a container of the same size that adds nothing around it. The element keeps
// its own reference to the handle.
toolkit::Element image(const Sizing& sizing, const toolkit::ImageHandle& handle);

// The failure card, 210 × 245 for tiles and 48 × 48 for rows: a picture sign above "Failed to load" on a light pink
// card, the same in both appearances. The row card keeps the tile card's content and padding, which overflow it
// unclipped.
toolkit::Element failed_tile();
toolkit::Element failed_row();

}  // namespace app::ui::thumbnail
