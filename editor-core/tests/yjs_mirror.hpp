// A page's Yjs document as the binding tests drive it: editor documents written into its
// fragment (each in one transaction, as the plugin does) and read back, with what the
// CRDT's deep observers saw of the last write.
#pragma once

#include <editor_core/yjs/binding.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/sync.hpp>
#include <editor_core_test/builders.hpp>

#include <crdt/doc.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace editor_core::yjs::test {

using editor_core::test::Node;

// One event as "path: ops": retains as "r3", deletions as "d2", insertions as "i'text'"
// or "i[n types]", formatting as "{key=json,…}" after the op, changed keys as "k:name".
inline std::string describe(const crdt::Event& event) {
  std::string out = "[";
  for (std::size_t i = 0; i < event.path.size(); ++i) {
    if (i > 0) out += ",";
    const auto& step = event.path[i];
    out += std::holds_alternative<std::uint64_t>(step) ? std::to_string(std::get<std::uint64_t>(step))
                                                       : std::get<std::string>(step);
  }
  out += "]";
  for (const crdt::DeltaOp& op : event.delta) {
    out += " ";
    switch (op.kind) {
      case crdt::DeltaOp::Kind::Retain: out += "r" + std::to_string(op.length); break;
      case crdt::DeltaOp::Kind::Delete: out += "d" + std::to_string(op.length); break;
      case crdt::DeltaOp::Kind::Insert:
        out += op.values.empty() ? "i'" + op.text + "'" : "i[" + std::to_string(op.values.size()) + " types]";
        break;
    }
    if (!op.attributes.empty()) {
      out += "{";
      for (std::size_t i = 0; i < op.attributes.size(); ++i) {
        if (i > 0) out += ",";
        out += op.attributes[i].first + "=" + op.attributes[i].second.to_json();
      }
      out += "}";
    }
  }
  for (const auto& key : event.keys_changed) out += " k:" + key;
  return out;
}

// `node` as the layout stores it, so as the reader gives it back: null attributes as the
// empty text, marks in the schema's order, each run of texts with equal marks as one text
// node and a run of nothing but empty texts as one empty text.
inline Node as_stored(const Node& node) {
  if (node.is_text()) {
    model::MarkList marks = node.marks();
    const auto order = editor_core::test::schema().mark_types();
    auto rank = [&](const model::Mark& m) {
      return std::find_if(order.begin(), order.end(), [&](const auto& t) { return t->name == m.name(); }) - order.begin();
    };
    std::stable_sort(marks.begin(), marks.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return node.with_marks(std::move(marks));
  }
  std::vector<Node> children;
  bool run_has_text = false;
  std::size_t run_start = 0;
  for (const Node& child : node.content()) {
    if (!child.is_text()) {
      children.push_back(as_stored(child));
      run_start = children.size();
      run_has_text = false;
      continue;
    }
    if (child.text_view().empty()) {
      // Kept only while the run has nothing else.
      if (children.size() == run_start) children.push_back(as_stored(child));
      continue;
    }
    if (!run_has_text) children.erase(children.begin() + static_cast<std::ptrdiff_t>(run_start), children.end());
    run_has_text = true;
    Node stored = as_stored(child);
    if (children.size() > run_start && model::marks_equal(children.back().marks(), stored.marks())) {
      children.back() = children.back().with_text(std::string(children.back().text_view()) + std::string(stored.text_view()));
    } else {
      children.push_back(std::move(stored));
    }
  }
  model::Attrs attrs = node.attrs();
  for (auto& [name, value] : attrs) {
    if (value.is_null()) value = "";
  }
  return model::Node::make(node.type_ptr(), std::move(attrs), model::Fragment(std::move(children)), node.marks());
}

class Mirror {
 public:
  explicit Mirror(bool use_cache = true, crdt::ClientId client = 1)
      : doc_(crdt::DocOptions{client}), fragment_(root_fragment(doc_)), use_cache_(use_cache) {
    fragment_.observe_deep([this](const std::vector<crdt::Event>& events, const crdt::Transaction&) {
      for (const auto& event : events) events_.push_back(describe(event));
    });
  }

  // Writes `node` in one transaction; events() then holds what it changed.
  std::expected<void, SchemaError> sync(const Node& node) {
    events_.clear();
    std::expected<void, SchemaError> result;
    doc_.transact([&](crdt::Transaction& txn) { result = sync_fragment(txn, fragment_, node, use_cache_ ? &cache_ : nullptr); });
    return result;
  }
  std::expected<Node, SchemaError> read() const { return fragment_to_doc(editor_core::test::schema(), fragment_); }

  const std::vector<std::string>& events() const { return events_; }
  std::string xml() const { return fragment_.to_string(); }
  crdt::Doc& doc() { return doc_; }
  crdt::XmlFragment& fragment() { return fragment_; }
  SyncCache& cache() { return cache_; }

 private:
  crdt::Doc doc_;
  crdt::XmlFragment fragment_;
  SyncCache cache_;
  bool use_cache_;
  std::vector<std::string> events_;
};

}  // namespace editor_core::yjs::test
