// What a document row (list layout) and a document tile (grid layout) publish. Each variant that names a document
// carries a copy of its id; the list maps these into its own message and the dispatch acts on them. Value types.
#pragma once

#include <string>
#include <variant>

#include "ui/document_list/document_menu.hpp"

namespace app::ui::document_list {

using document_menu::DocumentAction;

struct DocumentRowMessage {
  struct OpenRowDocument {
    std::string id;
    friend bool operator==(const OpenRowDocument&, const OpenRowDocument&) = default;
  };
  struct OpenRowMenu {
    std::string id;
    friend bool operator==(const OpenRowMenu&, const OpenRowMenu&) = default;
  };
  struct CloseRowMenu {
    friend bool operator==(CloseRowMenu, CloseRowMenu) = default;
  };
  struct RowMenuAction {
    std::string id;
    DocumentAction action;
    friend bool operator==(const RowMenuAction&, const RowMenuAction&) = default;
  };

  using Value = std::variant<OpenRowDocument, OpenRowMenu, CloseRowMenu, RowMenuAction>;
  Value value;
  friend bool operator==(const DocumentRowMessage&, const DocumentRowMessage&) = default;
};

struct DocumentTileMessage {
  struct OpenTileDocument {
    std::string id;
    friend bool operator==(const OpenTileDocument&, const OpenTileDocument&) = default;
  };
  // Never sent by a tile; the dispatch treats it as creating a document.
  struct TileCreateDocument {
    friend bool operator==(TileCreateDocument, TileCreateDocument) = default;
  };
  struct OpenTileMenu {
    std::string id;
    friend bool operator==(const OpenTileMenu&, const OpenTileMenu&) = default;
  };
  struct CloseTileMenu {
    friend bool operator==(CloseTileMenu, CloseTileMenu) = default;
  };
  struct HoverDocument {
    std::string id;
    friend bool operator==(const HoverDocument&, const HoverDocument&) = default;
  };
  struct UnhoverDocument {
    friend bool operator==(UnhoverDocument, UnhoverDocument) = default;
  };
  struct TileMenuAction {
    std::string id;
    DocumentAction action;
    friend bool operator==(const TileMenuAction&, const TileMenuAction&) = default;
  };

  using Value = std::variant<OpenTileDocument, TileCreateDocument, OpenTileMenu, CloseTileMenu, HoverDocument,
                             UnhoverDocument, TileMenuAction>;
  Value value;
  friend bool operator==(const DocumentTileMessage&, const DocumentTileMessage&) = default;
};

}  // namespace app::ui::document_list
