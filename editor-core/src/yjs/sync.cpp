#include <editor_core/yjs/sync.hpp>

#include <editor_core/model/repair.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/marks.hpp>

#include <base/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

namespace editor_core::yjs {

namespace {

constexpr base::Logger kYjsSyncLog{"editor_core::yjs::sync"};

// Past this depth a Yjs subtree cannot match any editor child (the reader refuses such
// trees), so its key is not computed: a peer decides how deep it nests.
constexpr int kMaxKeyDepth = 256;

// Above this many compared pairs, children changed on both sides are not matched up one by
// one: a peer decides how many there are.
constexpr std::size_t kMaxMatchCells = 1 << 20;

using model::is_item_type_name;
using model::is_list_type_name;

// Runs of text nodes become XML texts; every other node is an element, a horizontal rule
// too, although the schema flags it inline (an XML text could not hold it).
bool is_run_node(const model::Node& node) { return node.is_text(); }

// The refusal of an editor tree that failed validate_structure.
SchemaError invalid_structure(const std::string& reason) {
  kYjsSyncLog.warn("[YJS_SYNC] Validation failed before sync: {}", reason);
  return SchemaError::schema_validation(fmt::format("Invalid PM structure: {}", reason));
}

// Attributes sorted by name as "name=text" joined by ",".
void append_node_attrs(std::string& key, const model::Node& node) {
  bool first = true;
  for (const auto& [name, value] : node.attrs()) {
    if (!first) key += ',';
    first = false;
    key += name;
    key += '=';
    key += encode_attr_value(value);
  }
}

void append_element_key(std::string& key, const model::Node& node) {
  key += "e:";
  key += node.type_name();
  key += '{';
  append_node_attrs(key, node);
  key += "}(";
  std::string run;
  auto close_run = [&] {
    if (!run.empty()) {
      key += "t:";
      key += run;
      key += '|';
      run.clear();
    }
  };
  for (const model::Node& child : node.content()) {
    if (is_run_node(child)) {
      run += child.text_view();
      continue;
    }
    close_run();
    append_element_key(key, child);
    key += '|';
  }
  close_run();
  key += ')';
}

bool is_textless(const PmChild& child) {
  if (child.kind == PmChild::Kind::TextRun) {
    return std::all_of(child.nodes.begin(), child.nodes.end(), [](const model::Node& n) { return n.text_view().empty(); });
  }
  return std::all_of(child.node().content().begin(), child.node().content().end(),
                     [](const model::Node& n) { return is_run_node(n) && n.text_view().empty(); });
}

// The textual forms of an XML text's inserted values; embedded types give nothing.
std::string plain_text(const crdt::Shared& text) {
  std::string out;
  for (const crdt::DeltaChunk& chunk : crdt::Text(text.branch()).to_delta()) {
    if (const auto* string = std::get_if<std::string>(&chunk.insert)) {
      out += *string;
    } else if (const auto* embed = std::get_if<crdt::Any>(&chunk.insert)) {
      out += embed->to_js_string();
    }
  }
  return out;
}

// The shared types among the live children of a list type.
std::vector<crdt::Shared> shared_children(const crdt::Shared& parent) {
  std::vector<crdt::Shared> out;
  for (const crdt::Value& value : crdt::Array(parent.branch()).to_vector()) {
    if (const auto* shared = std::get_if<crdt::Shared>(&value)) out.push_back(*shared);
  }
  return out;
}

// Whether an XML text anywhere below `root` (or `root` itself) has text. Walked with a
// stack of our own: a peer decides how deep the tree is.
bool yjs_has_text(const crdt::Shared& root) {
  std::vector<crdt::Shared> pending{root};
  while (!pending.empty()) {
    crdt::Shared item = pending.back();
    pending.pop_back();
    if (item.kind() == crdt::TypeKind::XmlText) {
      if (!plain_text(item).empty()) return true;
    } else if (item.kind() == crdt::TypeKind::XmlElement || item.kind() == crdt::TypeKind::XmlFragment) {
      for (const crdt::Shared& child : shared_children(item)) pending.push_back(child);
    }
  }
  return false;
}

// The key of an XML element; false when it nests too deeply to match anything.
bool append_yjs_element_key(std::string& key, const crdt::XmlElement& element, int depth) {
  if (depth > kMaxKeyDepth) return false;
  key += "e:";
  key += element.node_name();
  key += '{';
  bool first = true;
  for (const auto& [name, value] : element.attributes()) {
    if (!first) key += ',';
    first = false;
    key += name;
    key += '=';
    key += value;
  }
  key += "}(";
  for (const crdt::Value& value : crdt::Array(element.branch()).to_vector()) {
    const auto* shared = std::get_if<crdt::Shared>(&value);
    if (shared != nullptr && shared->kind() == crdt::TypeKind::XmlText) {
      std::string text = plain_text(*shared);
      if (!text.empty()) {
        key += "t:";
        key += text;
        key += '|';
      }
    } else if (shared != nullptr && shared->kind() == crdt::TypeKind::XmlElement) {
      if (!append_yjs_element_key(key, crdt::XmlElement(shared->branch()), depth + 1)) return false;
      key += '|';
    } else {
      key += "?|";
    }
  }
  key += ')';
  return true;
}

}  // namespace

std::vector<PmChild> pm_children(const model::Node& node) {
  std::vector<PmChild> out;
  const model::Fragment& content = node.content();
  const std::span<const model::Node> children = content.nodes();
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The fragment keeps its children's types side by side: no child is read here.
    if (content.child_type(i).is_text) continue;
    if (run_start < i) out.push_back({PmChild::Kind::TextRun, children.subspan(run_start, i - run_start)});
    out.push_back({PmChild::Kind::Element, children.subspan(i, 1)});
    run_start = i + 1;
  }
  if (run_start < children.size()) out.push_back({PmChild::Kind::TextRun, children.subspan(run_start)});
  return out;
}

std::string content_key(const PmChild& child) {
  std::string key;
  if (child.kind == PmChild::Kind::Element) {
    append_element_key(key, child.node());
    return key;
  }
  for (const model::Node& node : child.nodes) key += node.text_view();
  return key.empty() ? key : "t:" + key;
}

std::expected<void, std::string> validate_structure(const model::Node& node) {
  if (is_list_type_name(node.type_name())) {
    for (const model::Node& child : node.content()) {
      if (!is_item_type_name(child.type_name())) {
        return std::unexpected(fmt::format("{} contains invalid child '{}' (expected list_item or task_item)",
                                           node.type_name(), child.type_name()));
      }
    }
  }
  for (const model::Node& child : node.content()) {
    if (auto checked = validate_structure(child); !checked) return checked;
  }
  return {};
}

// The walk of one sync: the cache's view of the elements, and the per-level comparison.
class Writer {
 public:
  explicit Writer(SyncCache* cache) : cache_(cache) {
    if (cache_ != nullptr) ++cache_->generation_;
  }

  // One live child of a Yjs parent with what the comparison learns about it, computed
  // when first needed.
  struct YChild {
    crdt::Shared shared;  // invalid: a value that is no shared type
    crdt::TypeKind kind = crdt::TypeKind::Unknown;
    bool looked_up = false;
    std::int8_t has_text = -1;
    std::uint32_t key = 0;  // 1 + index into Level::keys; 0 until computed
    const model::Node* synced_node = nullptr;  // the node the cache says it holds unchanged
  };
  struct EChild {
    PmChild child;
    std::uint32_t key = 0;
  };
  struct Level {
    std::vector<EChild> e;
    std::vector<YChild> y;
    std::vector<std::optional<std::string>> keys;  // nullopt: matches nothing
    std::size_t left = 0;
    std::size_t right = 0;
    // The items standing for the editor's children once written, in order.
    std::vector<crdt::Shared> written;
  };

  std::expected<void, SchemaError> sync_checked(crdt::XmlFragment parent, const model::Node& node) {
    Level level = read_level(parent, node);
    align(level);
    if (auto checked = validate_level(level, node); !checked) return std::unexpected(invalid_structure(checked.error()));
    return write_level(parent, level);
  }

  // Writes into `parent`'s children only the change from `base` to `node`: the Yjs children
  // that stand for the base children the change replaced get the new ones, every other
  // child stays as it is, whatever the editor holds for it. The Yjs side may have moved on
  // from `base` (changes received since), so the base children are found among the Yjs
  // children by their content: a common prefix and suffix, then a longest common
  // subsequence of the rest. Where the Yjs side has just as many children in the rest, they
  // pair by position instead (changed in place, such as a paragraph being typed in by both).
  std::expected<void, SchemaError> sync_change(crdt::XmlFragment parent, const model::Node& base,
                                               const model::Node& node) {
    const std::vector<PmChild> next = pm_children(node);
    Level level = read_level(parent, base);
    const std::size_t e_count = level.e.size();
    const std::size_t y_count = level.y.size();
    // The change: base children [first, base_end) became next [first, next_end).
    std::size_t first = 0;
    while (first < std::min(e_count, next.size()) && same_child(level.e[first].child, next[first])) ++first;
    std::size_t tail = 0;
    while (tail < std::min(e_count, next.size()) - first &&
           same_child(level.e[e_count - 1 - tail].child, next[next.size() - 1 - tail])) {
      ++tail;
    }
    const std::size_t base_end = e_count - tail;
    const std::size_t next_end = next.size() - tail;
    if (first == base_end && first == next_end) return {};
    for (std::size_t i = first; i < next_end; ++i) {
      if (next[i].kind != PmChild::Kind::Element) continue;
      if (auto checked = validate_structure(next[i].node()); !checked) return std::unexpected(invalid_structure(checked.error()));
    }

    // Where each base child stands on the Yjs side (nullopt: changed or gone there).
    align(level);
    std::vector<std::optional<std::size_t>> at(e_count);
    for (std::size_t i = 0; i < level.left; ++i) at[i] = i;
    for (std::size_t k = 0; k < level.right; ++k) at[e_count - 1 - k] = y_count - 1 - k;
    const std::size_t e_rest = e_count - level.left - level.right;
    const std::size_t y_rest = y_count - level.left - level.right;
    if (e_rest == y_rest) {
      for (std::size_t k = 0; k < e_rest; ++k) at[level.left + k] = level.left + k;
    } else if (e_rest > 0 && y_rest > 0 && e_rest * y_rest <= kMaxMatchCells) {
      match_rest(level, at);
    }

    // The Yjs children of the replaced base children take the new ones in order; more new
    // ones go after the last of them (or after the Yjs child of the nearest base child
    // before), fewer leave the rest deleted.
    std::vector<std::size_t> targets;
    for (std::size_t i = first; i < base_end; ++i) {
      if (at[i]) targets.push_back(*at[i]);
    }
    std::size_t insert_at = 0;
    if (!targets.empty()) {
      insert_at = targets.back() + 1;
    } else {
      for (std::size_t i = first; i-- > 0;) {
        if (at[i]) {
          insert_at = *at[i] + 1;
          break;
        }
      }
    }
    const std::size_t paired = std::min(targets.size(), next_end - first);
    for (std::size_t k = 0; k < paired; ++k) {
      EChild e{next[first + k], 0};
      if (auto synced = sync_pair(parent, targets[k], e, level.y[targets[k]]); !synced) return std::unexpected(synced.error());
    }
    for (std::size_t k = targets.size(); k-- > paired;) parent.remove(targets[k], 1);
    for (std::size_t i = first + paired; i < next_end; ++i) {
      if (auto inserted = insert(parent, insert_at++, next[i]); !inserted) return std::unexpected(inserted.error());
    }
    return {};
  }

  // The child at `index` of the parent, by the rules of one aligned pair; gives the item
  // that stands for the child afterwards.
  std::expected<crdt::Shared, SchemaError> sync_pair(crdt::XmlFragment parent, std::uint64_t index, const EChild& e,
                                                     YChild& y) {
    if (is_unchanged(e, y)) return y.shared;
    const bool is_text_pair = y.kind == crdt::TypeKind::XmlText && e.child.kind == PmChild::Kind::TextRun;
    const bool is_element_pair = y.kind == crdt::TypeKind::XmlElement && e.child.kind == PmChild::Kind::Element &&
                                 crdt::XmlElement(y.shared.branch()).node_name() == e.child.node().type_name();
    if (is_text_pair) {
      sync_text_run(crdt::XmlText(y.shared.branch()), e.child.nodes);
      return y.shared;
    }
    if (is_element_pair) {
      crdt::XmlElement element(y.shared.branch());
      const model::Node& node = e.child.node();
      for (const auto& [name, text] : element.attributes()) {
        if (node.attr(name) == nullptr) element.remove_attribute(name);
      }
      for (const auto& [name, value] : node.attrs()) {
        std::string text = encode_attr_value(value);
        if (element.get_attribute(name) != text) element.set_attribute(name, text);
      }
      Level level = read_level(element, node);
      align(level);
      if (auto written = write_level(element, level); !written) return std::unexpected(written.error());
      remember(element, node);
      return y.shared;
    }
    kYjsSyncLog.warn("sync_pm_to_yjs: unexpected type mismatch at idx {}", index);
    parent.remove(index, 1);
    return insert(parent, index, e.child);
  }

  std::expected<crdt::Shared, SchemaError> insert(crdt::XmlFragment parent, std::uint64_t index, const PmChild& child) {
    if (child.kind == PmChild::Kind::TextRun) {
      crdt::XmlText text = parent.insert_text(index);
      sync_text_run(text, child.nodes);
      return text;
    }
    const model::Node& node = child.node();
    auto inserted_element = parent.insert_element(index, node.type_name());
    if (!inserted_element) return std::unexpected(SchemaError::schema_validation(inserted_element.error().message));
    crdt::XmlElement element = *inserted_element;
    for (const auto& [name, value] : node.attrs()) (void)element.set_attribute(name, encode_attr_value(value));
    const std::vector<PmChild> children = pm_children(node);
    std::vector<crdt::Shared> written;
    written.reserve(children.size());
    for (const PmChild& grandchild : children) {
      auto inserted = insert(element, element.length(), grandchild);
      if (!inserted) return inserted;
      written.push_back(*inserted);
    }
    remember_level(element, children, std::move(written));
    remember(element, node);
    return element;
  }

  YChild read_y(const crdt::Value& value) {
    if (const auto* shared = std::get_if<crdt::Shared>(&value)) return read_y(*shared);
    return YChild{};
  }
  YChild read_y(const crdt::Shared& shared) {
    YChild y;
    y.shared = shared;
    y.kind = shared.kind();
    return y;
  }

  // Drops what no sync has met for a while, once the cache has grown well beyond its size
  // after the last clean-up.
  void prune() {
    if (cache_ == nullptr || cache_->elements_.size() + cache_->levels_.size() <= 2 * cache_->size_after_prune_ + 1024) {
      return;
    }
    auto is_stale = [&](const auto& entry) { return entry.second.generation + 1 < cache_->generation_; };
    std::erase_if(cache_->elements_, is_stale);
    std::erase_if(cache_->levels_, is_stale);
    cache_->size_after_prune_ = cache_->elements_.size() + cache_->levels_.size();
  }

 private:
  Level read_level(const crdt::XmlFragment& parent, const model::Node& node) {
    Level level;
    const std::vector<PmChild> children = pm_children(node);
    level.e.reserve(children.size());
    for (const PmChild& child : children) level.e.push_back({child, 0});
    if (cache_ != nullptr) {
      auto found = cache_->levels_.find(parent.branch());
      if (found != cache_->levels_.end() && found->second.revision == parent.revision()) {
        // Nothing below the parent changed since it was written: its children are the
        // ones written then, each still holding what it was given.
        SyncCache::Level& record = found->second;
        record.generation = cache_->generation_;
        level.y.resize(record.items.size());
        for (std::size_t i = 0; i < record.items.size(); ++i) {
          YChild& y = level.y[i];
          y.shared = record.items[i];
          y.kind = record.nodes[i] ? crdt::TypeKind::XmlElement : crdt::TypeKind::XmlText;
          y.looked_up = true;
          if (record.nodes[i]) y.synced_node = &*record.nodes[i];
        }
        return level;
      }
    }
    // Only shared types, unless a peer placed other values among them.
    std::vector<crdt::Shared> items = parent.children();
    if (items.size() == parent.length()) {
      level.y.reserve(items.size());
      for (const crdt::Shared& item : items) level.y.push_back(read_y(item));
      return level;
    }
    const std::vector<crdt::Value> values = crdt::Array(parent.branch()).to_vector();
    level.y.reserve(values.size());
    for (const crdt::Value& value : values) level.y.push_back(read_y(value));
    return level;
  }

  // Whether the cache says that writing `e` into `y` would change nothing: the same node
  // was written into the element and nothing changed in it since.
  bool is_unchanged(const EChild& e, YChild& y) {
    if (cache_ == nullptr || e.child.kind != PmChild::Kind::Element || y.kind != crdt::TypeKind::XmlElement) return false;
    if (!y.looked_up) {
      y.looked_up = true;
      auto found = cache_->elements_.find(y.shared.branch());
      if (found != cache_->elements_.end() && found->second.revision == y.shared.revision()) {
        found->second.generation = cache_->generation_;
        y.synced_node = &found->second.node;
      }
    }
    return y.synced_node != nullptr && y.synced_node->is_same(e.child.node());
  }

  void remember(const crdt::XmlElement& element, const model::Node& node) {
    if (cache_ == nullptr) return;
    cache_->elements_.insert_or_assign(element.branch(), SyncCache::Element{element.revision(), node, cache_->generation_});
  }

  void remember_level(const crdt::XmlFragment& parent, const std::vector<PmChild>& children,
                      std::vector<crdt::Shared> written) {
    if (cache_ == nullptr) return;
    assert(children.size() == written.size());
    SyncCache::Level& record = cache_->levels_[parent.branch()];
    record.revision = parent.revision();
    record.generation = cache_->generation_;
    record.items = std::move(written);
    // Only the handles that differ are replaced: a wide parent keeps most of them.
    record.nodes.resize(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i].kind == PmChild::Kind::TextRun) {
        record.nodes[i].reset();
      } else if (!record.nodes[i] || !record.nodes[i]->is_same(children[i].node())) {
        record.nodes[i] = children[i].node();
      }
    }
  }

  const std::optional<std::string>& y_key(Level& level, YChild& y) {
    if (y.key == 0) {
      std::optional<std::string> key;
      if (y.kind == crdt::TypeKind::XmlText) {
        std::string text = plain_text(y.shared);
        key = text.empty() ? text : "t:" + text;
      } else if (y.kind == crdt::TypeKind::XmlElement) {
        std::string element_key;
        if (append_yjs_element_key(element_key, crdt::XmlElement(y.shared.branch()), 0)) key = std::move(element_key);
      }
      level.keys.push_back(std::move(key));
      y.key = static_cast<std::uint32_t>(level.keys.size());
    }
    return level.keys[y.key - 1];
  }

  const std::string& e_key(Level& level, EChild& e) {
    if (e.key == 0) {
      level.keys.emplace_back(content_key(e.child));
      e.key = static_cast<std::uint32_t>(level.keys.size());
    }
    return *level.keys[e.key - 1];
  }

  bool keys_equal(Level& level, std::size_t e_index, std::size_t y_index) {
    EChild& e = level.e[e_index];
    YChild& y = level.y[y_index];
    if (is_unchanged(e, y)) return true;
    const bool is_element = e.child.kind == PmChild::Kind::Element;
    if (is_element ? y.kind != crdt::TypeKind::XmlElement : y.kind != crdt::TypeKind::XmlText) return false;
    // Copies: computing one key may grow the key list.
    const std::optional<std::string> y_text = y_key(level, y);
    if (!y_text) return false;
    return e_key(level, e) == *y_text;
  }

  bool y_has_text(YChild& y) {
    if (y.has_text < 0) y.has_text = y.shared.is_valid() && yjs_has_text(y.shared) ? 1 : 0;
    return y.has_text == 1;
  }

  // Whether two editor children are the very same (shared) content.
  static bool same_child(const PmChild& a, const PmChild& b) {
    if (a.kind != b.kind || a.nodes.size() != b.nodes.size()) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
      if (!a.nodes[i].is_same(b.nodes[i])) return false;
    }
    return true;
  }

  // Pairs the unaligned middle of the editor and Yjs children by a longest common
  // subsequence of equal keys.
  void match_rest(Level& level, std::vector<std::optional<std::size_t>>& at) {
    const std::size_t e0 = level.left;
    const std::size_t y0 = level.left;
    const std::size_t n = level.e.size() - level.left - level.right;
    const std::size_t m = level.y.size() - level.left - level.right;
    std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
    auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lengths[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        cell(i, j) = keys_equal(level, e0 + i, y0 + j) ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));
      }
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (keys_equal(level, e0 + i, y0 + j)) {
        at[e0 + i] = y0 + j;
        ++i;
        ++j;
      } else if (cell(i + 1, j) >= cell(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  void align(Level& level) {
    const std::size_t e = level.e.size();
    const std::size_t y = level.y.size();
    std::size_t left = 0;
    while (left < std::min(e, y) && keys_equal(level, left, left)) ++left;
    std::size_t right = 0;
    while (right < std::min(e - left, y - left) && keys_equal(level, e - 1 - right, y - 1 - right)) ++right;
    level.left = left;
    level.right = right;
  }

  // The structure check of every editor child that the cache does not vouch for, in
  // document order (children known unchanged passed when they were written).
  std::expected<void, std::string> validate_level(Level& level, const model::Node& node) {
    if (is_list_type_name(node.type_name())) {
      for (const model::Node& child : node.content()) {
        if (!is_item_type_name(child.type_name())) return validate_structure(node);
      }
    }
    const std::size_t e_count = level.e.size();
    const std::size_t y_count = level.y.size();
    for (std::size_t i = 0; i < e_count; ++i) {
      EChild& e = level.e[i];
      if (e.child.kind != PmChild::Kind::Element) continue;
      std::optional<std::size_t> paired;
      if (i < level.left) {
        paired = i;
      } else if (i >= e_count - level.right) {
        paired = i + y_count - e_count;
      } else if (i < y_count) {
        paired = i;
      }
      if (paired && is_unchanged(e, level.y[*paired])) continue;
      if (auto checked = validate_structure(e.child.node()); !checked) return checked;
    }
    return {};
  }

  std::expected<void, SchemaError> write_level(crdt::XmlFragment parent, Level& level) {
    const std::size_t e_count = level.e.size();
    const std::size_t y_count = level.y.size();
    const std::size_t left = level.left;
    const std::size_t right = level.right;
    std::vector<crdt::Shared> written(e_count);
    for (std::size_t i = 0; i < left; ++i) {
      auto synced = sync_pair(parent, i, level.e[i], level.y[i]);
      if (!synced) return std::unexpected(synced.error());
      written[i] = *synced;
    }
    const std::size_t e_middle = e_count - left - right;
    const std::size_t y_middle = y_count - left - right;
    const std::size_t paired = std::min(e_middle, y_middle);
    std::vector<std::size_t> replaced;
    for (std::size_t i = left; i < left + paired; ++i) {
      EChild& e = level.e[i];
      YChild& y = level.y[i];
      if (!is_unchanged(e, y) && is_textless(e.child) && y_has_text(y)) {
        replaced.push_back(i);
        continue;
      }
      auto synced = sync_pair(parent, i, e, y);
      if (!synced) return std::unexpected(synced.error());
      written[i] = *synced;
    }
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
      parent.remove(*it, 1);
      auto inserted = insert(parent, *it, level.e[*it].child);
      if (!inserted) return std::unexpected(inserted.error());
      written[*it] = *inserted;
    }
    if (y_middle > e_middle) parent.remove(left + paired, y_middle - e_middle);
    for (std::size_t i = left + paired; i < e_count - right; ++i) {
      auto inserted = insert(parent, i, level.e[i].child);
      if (!inserted) return std::unexpected(inserted.error());
      written[i] = *inserted;
    }
    for (std::size_t k = 0; k < right; ++k) {
      const std::size_t index = e_count - right + k;
      auto synced = sync_pair(parent, index, level.e[index], level.y[y_count - right + k]);
      if (!synced) return std::unexpected(synced.error());
      written[index] = *synced;
    }
    std::vector<PmChild> children;
    children.reserve(e_count);
    for (const EChild& e : level.e) children.push_back(e.child);
    remember_level(parent, children, std::move(written));
    return {};
  }

  SyncCache* cache_;
};

std::expected<void, SchemaError> sync_fragment(crdt::Transaction& /*txn*/, crdt::XmlFragment parent,
                                               const model::Node& node, SyncCache* cache) {
  Writer writer(cache);
  auto result = writer.sync_checked(parent, node);
  writer.prune();
  return result;
}

std::expected<void, SchemaError> sync_fragment_change(crdt::Transaction& /*txn*/, crdt::XmlFragment parent,
                                                      const model::Node& base, const model::Node& node,
                                                      SyncCache* cache) {
  Writer writer(cache);
  auto result = writer.sync_change(parent, base, node);
  writer.prune();
  return result;
}

std::expected<void, SchemaError> sync_pm_to_yjs(crdt::Transaction& /*txn*/, crdt::XmlFragment parent,
                                                std::uint64_t index, const PmChild& child, SyncCache* cache) {
  const crdt::Array items(parent.branch());
  if (index >= items.length()) return {};
  if (child.kind == PmChild::Kind::Element) {
    if (auto checked = validate_structure(child.node()); !checked) {
      return std::unexpected(invalid_structure(checked.error()));
    }
  }
  Writer writer(cache);
  Writer::EChild e{child, 0};
  Writer::YChild y = writer.read_y(*items.get(index));
  if (auto synced = writer.sync_pair(parent, index, e, y); !synced) return std::unexpected(synced.error());
  return {};
}

std::expected<crdt::Shared, SchemaError> insert_child(crdt::Transaction& /*txn*/, crdt::XmlFragment parent,
                                                      std::uint64_t index, const PmChild& child, SyncCache* cache) {
  Writer writer(cache);
  return writer.insert(parent, index, child);
}

}  // namespace editor_core::yjs
