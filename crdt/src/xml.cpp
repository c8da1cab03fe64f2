// XML trees: fragments and elements are lists of child types (elements and
// texts), elements also carry string attributes as map entries.
#include <algorithm>
#include <cassert>

#include "base/unicode.hpp"
#include "store.hpp"

namespace crdt {

namespace {

// Builds the new child inside a transaction on the branch's store and hands back a handle to it.
// The child belongs to the content that goes into the list, so the handle carries a plain pointer
// to a type the store now keeps.
Shared insert_child(Branch* branch, std::uint64_t index, TypeKind kind, std::string_view node_name) {
  Branch* created = nullptr;
  branch->store->transact(
      [&](Transaction& txn) {
        assert(index <= branch->length.utf16);
        std::vector<Content> contents;
        contents.push_back(type_content(*branch->store, kind, node_name));
        // The pointer must be taken here, because the next statement moves `contents` away. The
        // type sits behind its own pointer, so its address survives that move.
        created = std::get<ContentType>(contents.front()).type.get();
        // With asserts compiled out, an index past the end is clamped and the child is appended:
        // index 5 in a list of length 2 inserts at 2.
        insert_contents(txn, branch, std::min(index, branch->length.utf16), std::move(contents));
      },
      std::nullopt, true);
  return Shared(created);
}

}  // namespace

// The name is checked before the transaction opens, so a refused name leaves the tree unchanged.
// insert_text passes an empty name and has no such failure to report.
std::expected<XmlElement, EditError> XmlFragment::insert_element(std::uint64_t index, std::string_view node_name) {
  VARLO_TRY(check_text_argument("node_name", node_name));
  return XmlElement(insert_child(branch_, index, TypeKind::XmlElement, node_name).branch());
}

XmlText XmlFragment::insert_text(std::uint64_t index) {
  return XmlText(insert_child(branch_, index, TypeKind::XmlText, {}).branch());
}

void XmlFragment::remove(std::uint64_t index, std::uint64_t length) { Array(branch_).remove(index, length); }
std::uint64_t XmlFragment::length() const { return branch_->length.utf16; }

// Nullopt covers two cases: Array finds no value at the index, or the value there is plain data
// and not a shared type.
std::optional<Shared> XmlFragment::get(std::uint64_t index) const {
  auto value = Array(branch_).get(index);
  if (!value) return std::nullopt;
  if (const auto* shared = std::get_if<Shared>(&*value)) return *shared;
  return std::nullopt;
}

// Walks the item list directly. Visible items holding something other than a type are passed over,
// so the result can be shorter than length(), and its positions then differ from the indexes get()
// takes.
std::vector<Shared> XmlFragment::children() const {
  std::vector<Shared> out;
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    if (const auto* type = std::get_if<ContentType>(&item->content)) out.emplace_back(type->type.get());
  }
  return out;
}

std::string XmlFragment::to_string() const { return xml_string(branch_); }

std::uint64_t XmlFragment::observe(ObserveCallback callback) { return add_observer(branch_, std::move(callback)); }
void XmlFragment::unobserve(std::uint64_t subscription) { remove_observer(branch_, subscription); }

const std::string& XmlElement::node_name() const { return branch_->node_name; }

EditResult XmlElement::set_attribute(std::string_view key, std::string_view value) {
  return Map(branch_).set(key, Any::string(std::string(value)));
}

void XmlElement::remove_attribute(std::string_view key) { Map(branch_).remove(key); }

// An attribute can hold any map value, not just the strings set_attribute writes. Plain values
// take their JavaScript string form and a shared type is written out as XML.
std::optional<std::string> XmlElement::get_attribute(std::string_view key) const {
  auto value = Map(branch_).get(key);
  if (!value) return std::nullopt;
  if (const auto* any = std::get_if<Any>(&*value)) return any->to_js_string();
  return xml_string(std::get<Shared>(*value).branch());
}

std::vector<std::pair<std::string, std::string>> XmlElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  // The dereference relies on keys() naming only entries for which get() finds a value.
  for (const auto& key : Map(branch_).keys()) out.emplace_back(key, *get_attribute(key));
  return out;
}

std::string XmlElement::to_string() const { return xml_string(branch_); }

// The string forms nest as deeply as the types do, and a peer decides how
// deep that is: the walk keeps its own stack of pieces still to write.
std::string write_form(const Branch* root, const std::function<void(const Branch*, std::vector<FormPiece>&)>& expand) {
  // The vector is used as a stack whose back is the next piece to write. It holds finished strings
  // and branches still to be expanded.
  std::vector<FormPiece> pieces{root};
  std::vector<FormPiece> expanded;
  std::string out;
  while (!pieces.empty()) {
    FormPiece piece = std::move(pieces.back());
    pieces.pop_back();
    if (auto* text = std::get_if<std::string>(&piece)) {
      out += *text;
      continue;
    }
    expanded.clear();
    expand(std::get<const Branch*>(piece), expanded);
    // Pushed in reverse so the first piece comes off first. For "<p>", child, "</p>" the stack top
    // is "<p>", and the child is expanded completely before "</p>" is reached.
    for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) pieces.push_back(std::move(*it));
  }
  return out;
}

std::string xml_string(const Branch* root, bool lone_halves) {
  using Piece = FormPiece;
  // Returns a nested type as a branch and does not render it here, which leaves the descent to the
  // loop in write_form.
  auto value_piece = [](const Value& value) -> Piece {
    if (const auto* any = std::get_if<Any>(&value)) return any->to_js_string();
    return std::get<Shared>(value).branch();
  };
  auto add_children = [&](const Branch* branch, std::vector<Piece>& expanded) {
    for (const Item* item = branch->start; item != nullptr; item = item->right) {
      if (!item->visible_countable()) continue;
      // One item can carry several values, so each is fetched by its offset within the item.
      for (std::uint64_t i = 0; i < item->length; ++i) expanded.push_back(value_piece(value_at(item, i)));
    }
  };
  return write_form(root, [&](const Branch* branch, std::vector<Piece>& expanded) {
    switch (branch->kind) {
      case TypeKind::XmlFragment: add_children(branch, expanded); break;
      case TypeKind::XmlElement: {
        // Only the written form is lowercased: "Paragraph" gives <paragraph>, while node_name()
        // still returns the stored spelling.
        const std::string name = base::unicode::to_lower(branch->node_name);
        expanded.emplace_back('<' + name);
        const Map attributes(const_cast<Branch*>(branch));
        for (const auto& key : attributes.keys()) {
          expanded.emplace_back(' ' + key + "=\"");
          // The value is a piece of its own between the quotes because it may be a branch that is
          // expanded later.
          expanded.push_back(value_piece(*attributes.get(key)));
          expanded.emplace_back("\"");
        }
        expanded.emplace_back(">");
        add_children(branch, expanded);
        expanded.emplace_back("</" + name + '>');
        break;
      }
      case TypeKind::XmlText:
        // Each chunk opens and closes its own tags, so bold on the first and last letters of
        // "bold" gives <bold>b</bold>ol<bold>d</bold>.
        for (const DeltaChunk& chunk : Text(const_cast<Branch*>(branch)).to_delta()) {
          const auto [open, close] = format_tags(chunk.attributes, lone_halves);
          expanded.emplace_back(open);
          if (const auto* text = std::get_if<std::string>(&chunk.insert)) {
            expanded.emplace_back(*text);
          } else if (const auto* embed = std::get_if<Any>(&chunk.insert)) {
            expanded.emplace_back(embed->to_js_string());
          } else {
            expanded.emplace_back(std::get<Shared>(chunk.insert).branch());
          }
          expanded.emplace_back(close);
        }
        break;
      case TypeKind::Text: expanded.emplace_back(Text(const_cast<Branch*>(branch)).to_string()); break;
      default: expanded.emplace_back("[object Object]"); break;
    }
  });
}

}  // namespace crdt
