/*
 * Loads gzipped editing traces and replays them through CRDT documents, timing the replay, the
 * encoding of the result and its parsing. Loading inflates the whole file, reads it in one pass
 * into a Trace and checks the agent and parent indexes, which the replay then uses without further
 * checks. A sequential trace is replayed in one document; a concurrent one gets a document per
 * agent, and these exchange updates through a log indexed by transaction. Since parents come
 * before their children, an update is in the log before another agent needs it. The result counts
 * as good only if both the final document and a parsed copy hold the trace's end content.
 */
#include "trace.hpp"

#include <zlib.h>

#include <chrono>
#include <stdexcept>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "crdt/doc.hpp"

namespace crdt_bench {
namespace {

std::string gunzip_file(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  // Closed before the error test, so the handle is released on that path too; a negative count
  // from the last read means a read or inflate error.
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A small reader for the trace files only: it builds the trace directly,
// without a JSON document in between, so that loading a trace does not
// dominate the replay's peak memory.
class TraceReader {
 public:
  // Keeps only pointers into the text, which must outlive the reader. The string's terminating
  // zero also matters: it stops strtod when a number is the last thing in the text.
  explicit TraceReader(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  Trace read() {
    Trace trace;
    // Keys may come in any order. Unknown ones are skipped, and absent ones leave the Trace's
    // initial values.
    object([&](const std::string& key) {
      if (key == "kind") {
        trace.is_concurrent = string() == "concurrent";
      } else if (key == "startContent") {
        trace.start_content = string();
      } else if (key == "endContent") {
        trace.end_content = string();
      } else if (key == "numAgents") {
        trace.agents = static_cast<std::size_t>(number());
      } else if (key == "txns") {
        array([&] { trace.transactions.push_back(transaction()); });
      } else {
        skip();
      }
    });
    return trace;
  }

 private:
  TraceTransaction transaction() {
    TraceTransaction txn;
    object([&](const std::string& key) {
      if (key == "parents") {
        array([&] { txn.parents.push_back(static_cast<std::size_t>(number())); });
      } else if (key == "agent") {
        txn.agent = static_cast<std::size_t>(number());
      } else if (key == "patches") {
        // A patch is an array of three, not an object: [5,2,"ab"] means at position 5 delete 2,
        // then insert "ab".
        array([&] {
          Patch patch;
          expect('[');
          patch.position = static_cast<std::uint64_t>(number());
          expect(',');
          patch.delete_count = static_cast<std::uint64_t>(number());
          expect(',');
          patch.insert = string();
          expect(']');
          txn.patches.push_back(std::move(patch));
        });
      } else {
        skip();
      }
    });
    return txn;
  }

  void white() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Skips white space and returns the next character without consuming it. It throws at the end of
  // the text, so callers need no bounds check of their own.
  char peek() {
    white();
    if (p_ >= end_) throw std::runtime_error("unexpected end of the trace");
    return *p_;
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("trace: expected ") + c);
    ++p_;
  }
  // Calls on_key after each key and its colon. The callback must consume exactly one value, since
  // the next character has to be a comma or the closing brace.
  template <typename F>
  void object(F&& on_key) {
    expect('{');
    if (peek() == '}') {
      ++p_;
      return;
    }
    while (true) {
      const std::string key = string();
      expect(':');
      on_key(key);
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect('}');
      return;
    }
  }
  // Works like object(): on_item must consume exactly one element each time. An empty array makes
  // no call.
  template <typename F>
  void array(F&& on_item) {
    expect('[');
    if (peek() == ']') {
      ++p_;
      return;
    }
    while (true) {
      on_item();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect(']');
      return;
    }
  }
  // strtod tells where it stopped; no progress means there was no number.
  double number() {
    white();
    char* after = nullptr;
    const double value = std::strtod(p_, &after);
    if (after == p_) throw std::runtime_error("trace: expected a number");
    p_ = after;
    return value;
  }
  // Writes a code point as one to four bytes of UTF-8, with six bits in each byte after the first.
  // For 0xe9, the top bits give 0xc0 | 3 = 0xc3 and the low six 0x80 | 0x29 = 0xa9.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  std::uint32_t hex4() {
    if (end_ - p_ < 4) throw std::runtime_error("trace: short escape");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      // Setting bit 0x20 lowers a letter, so A and a both give 10; 00e9 adds up to 233.
      value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  }
  // Bytes outside escapes are copied as they are, so UTF-8 in the file passes through unchanged.
  std::string string() {
    expect('"');
    std::string out;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ != '\\') {
        out.push_back(*p_++);
        continue;
      }
      ++p_;
      const char c = *p_++;
      switch (c) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xd800 && cp < 0xdc00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            p_ += 2;
            const std::uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          append_utf8(out, cp);
          break;
        }
        // The quote, the backslash and the slash stand for themselves.
        default: out.push_back(c);
      }
    }
    expect('"');
    return out;
  }
  // Consumes one value of any kind and drops it, going down into nested objects and arrays. The
  // words true, false and null are passed over as a run of letters.
  void skip() {
    const char c = peek();
    if (c == '"') {
      string();
    } else if (c == '{') {
      object([&](const std::string&) { skip(); });
    } else if (c == '[') {
      array([&] { skip(); });
    } else if (c == 't' || c == 'f' || c == 'n') {
      while (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_))) ++p_;
    } else {
      number();
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

Trace load_trace(const std::string& path) {
  std::string text = gunzip_file(path);
  Trace trace = TraceReader(text).read();
  for (std::size_t index = 0; index < trace.transactions.size(); ++index) {
    const auto& txn = trace.transactions[index];
    if (trace.is_concurrent && txn.agent >= trace.agents) throw std::runtime_error("trace: agent out of range");
    for (auto parent : txn.parents) {
      // Rules out cycles and indexes beyond the list, and makes ascending order a valid order for
      // applying updates; replay() relies on both.
      if (parent >= index) throw std::runtime_error("trace: a parent must come before its transaction");
    }
  }
  return trace;
}

namespace {

// Holds the updates in one buffer, with an offset and a length for each transaction. Offsets are
// stored and not pointers, because the buffer may move as it grows; for the same reason a span
// from get() is good only until the next set().
class UpdateLog {
 public:
  // Reserves 16 bytes per update as a first guess; longer ones just make the buffer grow.
  explicit UpdateLog(std::size_t count) : spans_(count) { bytes_.reserve(count * 16); }
  void set(std::size_t index, std::span<const std::uint8_t> update) {
    // Setting an index again points it at the new bytes, while the old ones stay in the buffer and
    // in total_bytes().
    spans_[index] = {bytes_.size(), update.size()};
    bytes_.insert(bytes_.end(), update.begin(), update.end());
  }
  std::span<const std::uint8_t> get(std::size_t index) const {
    return std::span<const std::uint8_t>(bytes_).subspan(spans_[index].first, spans_[index].second);
  }
  std::size_t total_bytes() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// Positions of the trace count code points.
void apply_patches(crdt::Text& text, const std::vector<Patch>& patches, crdt::OffsetKind offsets) {
  for (const auto& patch : patches) {
    // Deleting first lets the insert use the same position, so one patch can replace text. Each
    // patch is applied to the text as the patches before it left it.
    if (patch.delete_count > 0) text.remove(patch.position, patch.delete_count, offsets);
    if (!patch.insert.empty()) text.insert(patch.position, patch.insert, offsets);
  }
}

}  // namespace

ReplayResult replay(const Trace& trace) {
  ReplayResult result;
  const auto offsets = crdt::OffsetKind::CodePoints;
  // Every transaction's update is kept, back to back in one buffer.
  UpdateLog updates(trace.transactions.size());
  std::unique_ptr<crdt::Doc> final_doc;
  const auto start = std::chrono::steady_clock::now();
  if (!trace.is_concurrent) {
    auto doc = std::make_unique<crdt::Doc>(crdt::DocOptions{1, true});
    std::size_t current = 0;
    // The handler reads the loop counter by reference, so an update goes to the slot of the
    // transaction being replayed at that moment.
    doc->on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
      updates.set(current, update);
    });
    auto text = doc->get_text("text");
    // This insert comes after the handler is set, so its bytes count towards update_bytes. It uses
    // slot 0, which the first transaction then takes over; this branch never reads a slot back.
    if (!trace.start_content.empty()) text.insert(0, trace.start_content, offsets);
    for (; current < trace.transactions.size(); ++current) {
      const auto& patches = trace.transactions[current].patches;
      doc->transact([&](crdt::Transaction&) { apply_patches(text, patches, offsets); });
      result.patches += patches.size();
    }
    final_doc = std::move(doc);
  } else {
    // One document per agent; a transaction sees exactly the transactions
    // it descends from, merged in before its patches.
    std::vector<std::unique_ptr<crdt::Doc>> docs;
    // applied[agent][index] tells whether that agent's document already holds the transaction.
    // Whenever one is marked, its ancestors are marked by the end of the same step.
    std::vector<std::vector<bool>> applied(trace.agents, std::vector<bool>(trace.transactions.size(), false));
    std::size_t current = 0;
    for (std::size_t agent = 0; agent < trace.agents; ++agent) {
      docs.push_back(std::make_unique<crdt::Doc>(crdt::DocOptions{agent + 1, true}));
      docs.back()->on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction& txn) {
        // Merging another agent's update must not be logged: it would overwrite the current slot
        // and might move the buffer while the span being applied still points into it.
        if (txn.is_local()) updates.set(current, update);
      });
    }
    std::vector<std::size_t> stack;
    std::vector<std::size_t> needed;
    for (; current < trace.transactions.size(); ++current) {
      const auto& txn = trace.transactions[current];
      auto& known = applied[txn.agent];
      needed.clear();
      // Walks back from the parents and stops at what the agent already has, since the ancestors
      // of those are present too. With parents 1 and 2, and an agent that holds 0 and 1, only 2 is
      // needed.
      stack.assign(txn.parents.begin(), txn.parents.end());
      while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        // Two children can push the same parent before it is visited; this takes it once.
        if (known[index]) continue;
        known[index] = true;
        needed.push_back(index);
        for (auto parent : trace.transactions[index].parents) {
          if (!known[parent]) stack.push_back(parent);
        }
      }
      // The walk finds children before their parents. Ascending order puts each update after the
      // ones it builds on.
      std::sort(needed.begin(), needed.end());
      auto& doc = *docs[txn.agent];
      for (auto index : needed) {
        if (!doc.apply_update(updates.get(index))) throw std::runtime_error("own update does not decode");
      }
      auto text = doc.get_text("text");
      doc.transact([&](crdt::Transaction&) { apply_patches(text, txn.patches, offsets); });
      known[current] = true;
      result.patches += txn.patches.size();
    }
    // Merges every transaction into a fresh document, still on the replay's clock, so ms for a
    // concurrent trace includes this last merge.
    final_doc = std::make_unique<crdt::Doc>(crdt::DocOptions{1000, true});
    for (std::size_t index = 0; index < trace.transactions.size(); ++index) {
      if (!final_doc->apply_update(updates.get(index))) throw std::runtime_error("own update does not decode");
    }
  }
  result.ms = ms_since(start);
  result.update_bytes = updates.total_bytes();

  auto encode_start = std::chrono::steady_clock::now();
  const auto encoded = final_doc->encode_state_as_update();
  result.encode_ms = ms_since(encode_start);
  result.doc_bytes = encoded.size();

  // Parsing is timed warm, best of five, as a long-running process sees it
  // (the first parse also pays for fresh pages from the kernel).
  bool parsed_ok = true;
  std::string parsed_text;
  for (int round = 0; round < 5; ++round) {
    auto parse_start = std::chrono::steady_clock::now();
    // Each round parses into a new, empty document. Creating it is timed; destroying it is not.
    crdt::Doc parsed(crdt::DocOptions{2000, true});
    parsed_ok = parsed_ok && parsed.apply_update(encoded).has_value();
    const double ms = ms_since(parse_start);
    result.parse_ms = round == 0 ? ms : std::min(result.parse_ms, ms);
    if (round == 0) {
      result.cold_parse_ms = ms;
      // Read after the round's time is taken, so building the string does not count as parsing.
      parsed_text = parsed.get_text("text").to_string();
    }
  }

  result.final_text = final_doc->get_text("text").to_string();
  // Checks the parsed copy as well as the final document, so an encoding that loses text fails the
  // replay even when the edits were applied correctly.
  result.ok = parsed_ok && result.final_text == trace.end_content && parsed_text == trace.end_content;
  return result;
}

}  // namespace crdt_bench
