// XML trees: fragments and elements are lists of child types (elements and
// texts), elements also carry string attributes as map entries.
#include <algorithm>
#include <cassert>

#include "store.hpp"

namespace crdt {

std::string any_js_string(const Any& value);

namespace {

std::string child_string(const Value& value) {
  if (const auto* any = std::get_if<Any>(&value)) return any_js_string(*any);
  const Shared& shared = std::get<Shared>(value);
  switch (shared.kind()) {
    case TypeKind::XmlText: return XmlText(shared.branch()).to_string();
    case TypeKind::XmlElement: return XmlElement(shared.branch()).to_string();
    case TypeKind::XmlFragment: return XmlFragment(shared.branch()).to_string();
    case TypeKind::Text: return Text(shared.branch()).to_string();
    default: return "[object Object]";
  }
}

Shared insert_child(Branch* branch, std::uint64_t index, TypeKind kind, std::string_view node_name) {
  Branch* created = nullptr;
  branch->store->transact(
      [&](Transaction& txn) {
        assert(index <= branch->length.utf16);
        std::vector<Content> contents;
        contents.push_back(type_content(*branch->store, kind, node_name));
        created = std::get<ContentType>(contents.front()).type.get();
        insert_contents(txn, branch, std::min(index, branch->length.utf16), std::move(contents));
      },
      std::nullopt, true);
  return Shared(created);
}

}  // namespace

XmlElement XmlFragment::insert_element(std::uint64_t index, std::string_view node_name) {
  return XmlElement(insert_child(branch_, index, TypeKind::XmlElement, node_name).branch());
}

XmlText XmlFragment::insert_text(std::uint64_t index) {
  return XmlText(insert_child(branch_, index, TypeKind::XmlText, {}).branch());
}

void XmlFragment::remove(std::uint64_t index, std::uint64_t length) { Array(branch_).remove(index, length); }
std::uint64_t XmlFragment::length() const { return branch_->length.utf16; }

std::optional<Shared> XmlFragment::get(std::uint64_t index) const {
  auto value = Array(branch_).get(index);
  if (!value) return std::nullopt;
  if (const auto* shared = std::get_if<Shared>(&*value)) return *shared;
  return std::nullopt;
}

std::vector<Shared> XmlFragment::children() const {
  std::vector<Shared> out;
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    if (const auto* type = std::get_if<ContentType>(&item->content)) out.emplace_back(type->type.get());
  }
  return out;
}

std::string XmlFragment::to_string() const {
  if (branch_->kind == TypeKind::XmlElement) return XmlElement(branch_).to_string();
  std::string out;
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    for (std::uint64_t i = 0; i < item->length; ++i) out += child_string(value_at(item, i));
  }
  return out;
}

std::uint64_t XmlFragment::observe(ObserveCallback callback) { return add_observer(branch_, std::move(callback)); }
void XmlFragment::unobserve(std::uint64_t subscription) { remove_observer(branch_, subscription); }

const std::string& XmlElement::node_name() const { return branch_->node_name; }

void XmlElement::set_attribute(std::string_view key, std::string_view value) {
  Map(branch_).set(key, Any::string(std::string(value)));
}

void XmlElement::remove_attribute(std::string_view key) { Map(branch_).remove(key); }

std::optional<std::string> XmlElement::get_attribute(std::string_view key) const {
  auto value = Map(branch_).get(key);
  if (!value) return std::nullopt;
  return child_string(*value);
}

std::vector<std::pair<std::string, std::string>> XmlElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& key : Map(branch_).keys()) out.emplace_back(key, *get_attribute(key));
  return out;
}

std::string XmlElement::to_string() const {
  std::string name = branch_->node_name;
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string out = '<' + name;
  for (const auto& [key, value] : attributes()) out += ' ' + key + "=\"" + value + '"';
  out += '>';
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    for (std::uint64_t i = 0; i < item->length; ++i) out += child_string(value_at(item, i));
  }
  return out + "</" + name + '>';
}

}  // namespace crdt
